#pragma once
// Alt pressed and released alone puts a window's menu bar into keyboard mode
// (its first menu highlighted; Left, Right, Down, Enter, Esc and the items'
// access letters work), from whichever control has the focus; Esc or a
// second Alt leaves it. Alt together with another key, or with a mouse
// button pressed meanwhile, is that combination and nothing else.
//
// The key is followed in the stream of key events that the window itself
// receives, in the order it receives them. Qt's own menu bar decides from
// the first moment of the press and gives up at any other event of the
// program in between: a mouse move it makes up itself when a widget under a
// resting pointer is shown or hidden, or a key typed before Alt that a
// screen reader hands back late. That made Alt work or not by timing; its
// own detection is switched off here, and the mode is entered from here.

#include <QObject>
#include <QPointer>

class QMenuBar;
class QWidget;
class QWindow;

class TAltMenuKey : public QObject {
public:
    // Lives as a child of menuBar; menuBar must stand in its window.
    explicit TAltMenuKey(QMenuBar* menuBar);
    ~TAltMenuKey() override;

    // Enters keyboard mode, or leaves it.
    void Toggle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum TState { Idle, AltDown, Combined };

    bool InKeyboardMode() const;
    void GiveBackFocus();
    void LaterGiveBackFocus();
    void WatchWindow();
    void KeyFromWindow(const QEvent* event);

    QMenuBar* FMenuBar;
    QPointer<QWindow> FWindow;
    QPointer<QWidget> FFocused; // the control that had the focus before the mode
    TState FState = Idle;   // of Alt, in the window's own stream of keys
    bool FCombined = false; // another key or a button went with Alt's last press
    bool FToggling = false;
};

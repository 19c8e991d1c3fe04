#pragma once
// The about window: the splash picture, borderless, gone again at a click, a
// key or a move of the focus to another window of the program.

#include <QWidget>

class QLabel;

class TInfoForm : public QWidget {
public:
    TInfoForm();

    QLabel* SplashImage;

    void SplashImageMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                              int X, int Y);
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void FormDeactivate(QObject* Sender);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FPlaced = false;
};

extern TInfoForm* InfoForm;

#pragma once
// Notes whether any of a set of controls has changed its enabled state or
// its visibility since it was last told to forget, whoever changed it.

#include <QObject>

#include <initializer_list>

class QAction;
class QWidget;

class TControlWatch : public QObject {
public:
    // A child of parent, which deletes it.
    TControlWatch(QObject* parent, std::initializer_list<QWidget*> controls,
                  std::initializer_list<QAction*> items);

    bool Changed() const { return FChanged; }
    void Forget() { FChanged = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FChanged = true; // nothing known yet
};

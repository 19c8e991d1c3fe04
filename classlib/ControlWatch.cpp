/*
 * Raises one flag when a watched widget is enabled, disabled, shown or hidden in its parent, or a
 * watched action is enabled or disabled; the flag stays up until Forget clears it.
 */
#include "ControlWatch.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

TControlWatch::TControlWatch(QObject* parent, std::initializer_list<QWidget*> controls,
                             std::initializer_list<QAction*> items)
    : QObject(parent) {
    for (QWidget* control : controls)
        control->installEventFilter(this);
    for (QAction* item : items)
        connect(item, &QAction::enabledChanged, this, [this] { FChanged = true; });
}

bool TControlWatch::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::EnabledChange: // also when a parent's change reaches the control
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        FChanged = true;
        break;
    default:
        break;
    }
    // False lets the control still handle the event itself.
    return false;
}

/*
 * Sorts an event by its type alone, except for show, hide, move and similar types, where the
 * receiver must also be a window. It keeps no state and changes neither argument, so it can run
 * ahead of each delivery.
 */
#include "TimerWakes.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool IsWindow(const QObject* receiver) {
    if (receiver->isWindowType())
        return true;
    // The type flag is tested first because the static cast is valid only for a widget; isWindow
    // then rejects child controls.
    return receiver->isWidgetType() && static_cast<const QWidget*>(receiver)->isWindow();
}

} // namespace

TWakeKind WakeKindOf(const QObject* receiver, const QEvent* event) {
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return TWakeKind::Input;
    case QEvent::MetaCall:
        return TWakeKind::QueuedCall;
    // Focus counts for any receiver, since it also moves between controls inside one window.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return TWakeKind::WindowEvent;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::Expose:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
        // A child control's Resize gives None, a top-level widget's gives WindowEvent.
        return IsWindow(receiver) ? TWakeKind::WindowEvent : TWakeKind::None;
    default:
        // Both ends of the range count. QEvent::Timer (1) lies below User (1000) and gives None,
        // so ticks don't wake sleepers through here.
        return type >= QEvent::User && type <= QEvent::MaxUser ? TWakeKind::QueuedCall
                                                               : TWakeKind::None;
    }
}

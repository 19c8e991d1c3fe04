#include "AltMenu.h"

#include "FirstFocus.h"

#include <QApplication>
#include <QTimer>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>

namespace {

bool IsAlt(const QKeyEvent* key) {
    return key->key() == Qt::Key_Alt;
}

} // namespace

TAltMenuKey::TAltMenuKey(QMenuBar* menuBar) : QObject(menuBar), FMenuBar(menuBar) {
    // The window's platform window exists once the window is shown.
    menuBar->window()->installEventFilter(this);
    menuBar->installEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
    connect(menuBar, &QMenuBar::triggered, this, &TAltMenuKey::LaterGiveBackFocus);
    WatchWindow();
}

TAltMenuKey::~TAltMenuKey() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void TAltMenuKey::LaterGiveBackFocus() {
    QTimer::singleShot(0, this, [this] { GiveBackFocus(); });
}

void TAltMenuKey::WatchWindow() {
    QWindow* window = FMenuBar->window()->windowHandle();
    if (!window || window == FWindow)
        return;
    if (FWindow)
        FWindow->removeEventFilter(this);
    FWindow = window;
    FWindow->installEventFilter(this);
    FState = Idle;
}

// Qt's menu bar has no call for its keyboard mode. The mode is the bar with
// the focus and a highlighted title but no open menu: the bar's own key
// handling then moves between the titles, opens them and leaves. The
// highlight is the one a pointer resting on the title gives.
void TAltMenuKey::Toggle() {
    if (!FMenuBar->isVisible())
        return;
    FToggling = true;
    if (InKeyboardMode()) {
        FMenuBar->setActiveAction(nullptr);
        GiveBackFocus();
    } else {
        QAction* first = nullptr;
        for (QAction* action : FMenuBar->actions())
            if (action->isVisible() && !action->isSeparator()) {
                first = action;
                break;
            }
        if (first) {
            QWidget* focused = QApplication::focusWidget();
            if (focused != FMenuBar)
                FFocused = focused;
            FMenuBar->setFocus(Qt::MenuBarFocusReason);
            const QPoint at = FMenuBar->actionGeometry(first).center();
            QMouseEvent hover(QEvent::MouseMove, at, FMenuBar->mapToGlobal(at), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(FMenuBar, &hover);
        }
    }
    FToggling = false;
}

bool TAltMenuKey::InKeyboardMode() const {
    return FMenuBar->hasFocus() && FMenuBar->activeAction() && !QApplication::activePopupWidget();
}

// The bar keeps the focus when it leaves the mode by itself (Esc, a
// command chosen): the control that had it gets it back.
void TAltMenuKey::GiveBackFocus() {
    if (!FMenuBar->hasFocus() || FMenuBar->activeAction() || QApplication::activePopupWidget())
        return;
    if (FFocused && FFocused->isVisible() && FFocused->window() == FMenuBar->window())
        FFocused->setFocus(Qt::MenuBarFocusReason);
    else
        FocusFirstControl(FMenuBar->window());
    FFocused = nullptr;
}

void TAltMenuKey::KeyFromWindow(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return;
        const bool others =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
        // The same press may come more than once (a modifier's own press is
        // made up by some sources of key events).
        if (IsAlt(key) && !others) {
            if (FState == Idle)
                FState = AltDown;
        } else if (FState == AltDown) {
            FState = Combined;
        }
        return;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!IsAlt(key) || key->isAutoRepeat())
            return;
        const bool alone = FState == AltDown && !FCombined;
        FState = Idle;
        if (alone)
            Toggle();
        return;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (FState == AltDown ||
            (static_cast<const QInputEvent*>(event)->modifiers() & Qt::AltModifier))
            FCombined = true;
        return;
    case QEvent::FocusOut: // the window is no longer the active one
        FState = Idle;
        return;
    default:
        return;
    }
}

bool TAltMenuKey::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride && !FToggling) {
        // Every press is offered as a shortcut first, at once, also while
        // a screen reader still holds the key events: a key pressed with
        // Alt down counts here, before the window may even have seen Alt
        // (a shortcut such as Alt+Left never reaches the window).
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (IsAlt(key)) {
            FCombined = false;
            // Taken here, so that Qt's menu bar never starts its own
            // detection; the key goes on to the focused control.
            event->accept();
            return true;
        }
        if (key->modifiers() & Qt::AltModifier)
            FCombined = true;
        return false;
    }
    if (watched == FWindow && FWindow) {
        KeyFromWindow(event);
        return false;
    }
    if (watched == FMenuBar) {
        // Esc, or a menu closed: the bar may have left the mode.
        if (type == QEvent::KeyPress || type == QEvent::FocusIn)
            LaterGiveBackFocus();
        return false;
    }
    // The type first: every event of the program passes here (the poll's
    // timer events a hundred times a second), and finding the window walks
    // up the parents.
    if ((type == QEvent::Show || type == QEvent::WinIdChange) && watched == FMenuBar->window())
        WatchWindow();
    if (type == QEvent::Hide && qobject_cast<QMenu*>(watched))
        LaterGiveBackFocus();
    return false;
}

/*
 * Puts the keyboard focus on a window's first usable control. KeepTabOrder stores the order of the
 * controls in FOrders and hangs an event filter on the window; each activation that finds no
 * control focused then runs FocusFirstControl, which can also be called directly. The stored order
 * is tried first and Qt's focus chain second.
 */
#include "FirstFocus.h"

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace {

bool Focusable(const QWidget* w, const QWidget* window) {
    return w->window() == window && w->isVisible() && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus);
}

// An entry lives as long as its window's TFocusKeeper, which removes it. The controls are held as
// QPointer, so one deleted earlier reads as null and is skipped.
QHash<const QWidget*, QList<QPointer<QWidget>>> FOrders;

QWidget* FirstControl(QWidget* window) {
    const auto order = FOrders.constFind(window);
    if (order != FOrders.constEnd()) {
        for (const QPointer<QWidget>& control : *order)
            if (control && Focusable(control, window))
                return control;
    }
    // The chain is a ring through every widget of the window; bounded by
    // the number of widgets in case it was left inconsistent.
    const int bound = int(window->findChildren<QWidget*>().size()) + 1;
    QWidget* w = window->nextInFocusChain();
    for (int i = 0; i < bound && w && w != window; ++i, w = w->nextInFocusChain())
        if (Focusable(w, window))
            return w;
    return nullptr;
}

bool NoControlFocused(const QWidget* window) {
    const QWidget* focused = window->focusWidget();
    // focusWidget() still names a child that was hidden after it took the focus, so a hidden one
    // counts as none.
    return !focused || focused == window || !focused->isVisible();
}

class TFocusKeeper : public QObject {
public:
    explicit TFocusKeeper(QWidget* window) : QObject(window), FWindow(window) {
        window->installEventFilter(this);
    }
    ~TFocusKeeper() override { FOrders.remove(FWindow); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && event->type() == QEvent::WindowActivate &&
            NoControlFocused(FWindow))
            FocusFirstControl(FWindow);
        // False lets the window handle the activation itself as well.
        return false;
    }

private:
    QWidget* FWindow;
};

} // namespace

void FocusFirstControl(QWidget* window) {
    if (QWidget* control = FirstControl(window))
        control->setFocus(Qt::TabFocusReason);
    else
        window->setFocus(Qt::OtherFocusReason);
}

void KeepTabOrder(QWidget* window, const QList<QWidget*>& controls) {
    for (int i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
    // Must be read before FOrders[window], which inserts an entry when there is none; read
    // afterwards it would be true even on the first call and no keeper would be made.
    const bool keeping = FOrders.contains(window);
    QList<QPointer<QWidget>>& order = FOrders[window];
    order.clear();
    for (QWidget* control : controls)
        order.append(control);
    if (!keeping)
        new TFocusKeeper(window);
}

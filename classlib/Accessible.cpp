#include "Accessible.h"

#include "Controls.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

#include <optional>

namespace {

struct TSlider {
    std::function<Accessible::TRange()> Range;
    std::optional<double> Told; // the value readers were last told
};
QHash<const QWidget*, TSlider> FSliders;

// A top-level window of the program: a frame, not a filler, so that readers
// announce it with its title and whether it is active.
class TAccessibleWindow : public QAccessibleWidget {
public:
    explicit TAccessibleWindow(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
};

class TAccessibleLabel : public QAccessibleWidget {
public:
    explicit TAccessibleLabel(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TLabel*>(widget())->Caption();
        return QAccessibleWidget::text(t);
    }
};

class TAccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TAccessibleSlider(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}

    // The parts the control is drawn with are no controls of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The bus to the readers carries only the value's number; its text goes
    // as the description too, unless the control has one of its own.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value ||
            (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()))
            return Range().Text;
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Range().Current; }
    void setCurrentValue(const QVariant&) override {} // moved with the mouse only
    QVariant maximumValue() const override { return Range().Maximum; }
    QVariant minimumValue() const override { return Range().Minimum; }
    QVariant minimumStepSize() const override { return 1; }

private:
    Accessible::TRange Range() const {
        const auto it = FSliders.constFind(widget());
        return it == FSliders.constEnd() ? Accessible::TRange() : it->Range();
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (FSliders.contains(w))
        return new TAccessibleSlider(w);
    if (auto* label = dynamic_cast<TLabel*>(w))
        return new TAccessibleLabel(label);
    // The program's own windows are plain widgets (dialogs, menus and the
    // like have their own classes and roles).
    if (w->isWindow() && w->metaObject() == &QWidget::staticMetaObject)
        return new TAccessibleWindow(w);
    return nullptr;
}

} // namespace

namespace Accessible {

void Install() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void ShowAsSlider(QWidget* control, std::function<TRange()> range) {
    Install();
    FSliders.insert(control, {std::move(range), std::nullopt});
    QObject::connect(control, &QObject::destroyed, [control] { FSliders.remove(control); });
}

void ValueChanged(QWidget* control) {
    if (!QAccessible::isActive())
        return;
    const auto it = FSliders.find(control);
    if (it == FSliders.end())
        return;
    const double value = it->Range().Current;
    if (it->Told == value)
        return;
    it->Told = value;
    QAccessibleValueChangeEvent event(control, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace Accessible

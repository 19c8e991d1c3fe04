#include "Accessible.h"

#include "AccessibleList.h"
#include "Controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QSet>
#include <QTreeView>
#include <QWidget>

#include <optional>

namespace {

struct TSlider {
    std::function<Accessible::TRange()> Range;
    std::optional<double> Told; // the value readers were last told
};
QHash<const QWidget*, TSlider> FSliders;

struct TStatus {
    std::function<QString()> Text;
    QString Told; // the text readers were last told
};
QHash<const QWidget*, TStatus> FStatuses;
QSet<const QWidget*> FTables;

// The connection of Qt's bridge to the readers' bus (it names it so); the
// events it does not send, or sends without what readers need, go out on
// it, from the program's own name on that bus, as the bridge's own do.
const QString ReaderBus = QStringLiteral("a11y");
const QString ObjectPath = QStringLiteral("/org/a11y/atspi/accessible/");

void SendReaderEvent(QAccessibleInterface* iface, const QString& member, const QString& kind,
                     int detail, const QVariant& data) {
    QDBusConnection bus(ReaderBus);
    if (!iface || !bus.isConnected())
        return;
    QDBusArgument root;
    root.beginStructure();
    root << bus.baseService() << QDBusObjectPath(ObjectPath + QStringLiteral("root"));
    root.endStructure();
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPath + QString::number(QAccessible::uniqueId(iface)),
        QStringLiteral("org.a11y.atspi.Event.Object"), member);
    signal.setArguments({kind, detail, 0, QVariant::fromValue(QDBusVariant(data)),
                         QVariant::fromValue(root)});
    bus.send(signal);
}

// A status: text that tells readers when it changes (a notification to
// them), over the controls it holds.
class TAccessibleStatus : public QAccessibleWidget {
public:
    explicit TAccessibleStatus(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const auto it = FStatuses.constFind(widget());
            return it == FStatuses.constEnd() ? QString() : it->Text();
        }
        return QAccessibleWidget::text(t);
    }
};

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

// The parts of a tree view that are widgets of their own (its viewport, the
// boxes of its scroll bars, its header): Qt's table of the tree's nodes has
// no place for them and warns whenever a reader asks theirs. They are shown
// beside the tree instead, in the tree's own parent.
class TAccessibleViewPart : public QAccessibleWidget {
public:
    explicit TAccessibleViewPart(QWidget* w) : QAccessibleWidget(w) {}

    QAccessibleInterface* parent() const override {
        QWidget* view = widget()->parentWidget();
        QWidget* host = view ? view->parentWidget() : nullptr;
        return host ? QAccessible::queryAccessibleInterface(host) : nullptr;
    }
};

bool IsTreePart(const QWidget* w) {
    const auto* view = qobject_cast<const QTreeView*>(w->parentWidget());
    return view && !FTables.contains(view) && !w->isWindow();
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (FSliders.contains(w))
        return new TAccessibleSlider(w);
    if (FStatuses.contains(w))
        return new TAccessibleStatus(w);
    if (FTables.contains(w))
        return NewAccessibleList(static_cast<QAbstractItemView*>(w));
    if (IsTreePart(w))
        return new TAccessibleViewPart(w);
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

void ShowAsTable(QAbstractItemView* view) {
    Install();
    FTables.insert(view);
    QObject::connect(view, &QObject::destroyed, [view] { FTables.remove(view); });
}

// The entry's object, found where it is shown (a tree counts its rows as
// they are shown, not as its model has them).
static QAccessibleInterface* EntryAt(QAccessibleInterface* view, QAbstractItemView* widget,
                                     const QModelIndex& index) {
    const QPoint at = widget->viewport()->mapToGlobal(widget->visualRect(index).center());
    QAccessibleInterface* entry = view->childAt(at.x(), at.y());
    return entry == view ? nullptr : entry;
}

void FocusStays(QAbstractItemView* view, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid() || !view->hasFocus())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* entry = iface ? EntryAt(iface, view, index) : nullptr;
    if (!entry)
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(iface->indexOfChild(entry));
    QAccessible::updateAccessibility(&event);
}

void NameChanged(QObject* object) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface)
        SendReaderEvent(iface, QStringLiteral("PropertyChange"),
                        QStringLiteral("accessible-name"), 0, iface->text(QAccessible::Name));
}

void ExpandedChanged(QAbstractItemView* view, const QModelIndex& index, bool expanded) {
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    if (!iface)
        return;
    QAccessibleInterface* node = EntryAt(iface, view, index);
    if (!node)
        return;
    QAccessible::State changed;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(view, changed);
    event.setChild(iface->indexOfChild(node));
    QAccessible::updateAccessibility(&event);
    SendReaderEvent(node, QStringLiteral("StateChanged"), QStringLiteral("expanded"),
                    expanded ? 1 : 0, 0);
}

QWidget* NewStatus(QWidget* parent, std::function<QString()> text) {
    Install();
    auto* status = new QWidget(parent);
    status->setAttribute(Qt::WA_DontShowOnScreen);
    status->hide();
    FStatuses.insert(status, {text, text()});
    QObject::connect(status, &QObject::destroyed, [status] { FStatuses.remove(status); });
    return status;
}

void StatusChanged(QWidget* status) {
    const auto it = FStatuses.find(status);
    if (it == FStatuses.end())
        return;
    const QString text = it->Text();
    if (text == it->Told)
        return;
    it->Told = text;
    if (!QAccessible::isActive())
        return;
    // Readers speak a notification when it comes up.
    QAccessibleEvent event(status, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

} // namespace Accessible

// The real program as a screen reader and a user see it under a window
// manager: on a desktop of the test's own with openbox and the accessibility
// bus, the window's accessible tree names every control, the frame is
// active, the position bar is a slider with the elapsed and the total time
// and the elapsed time is text that follows playback; a clicked tree node is
// highlighted on the screen.

#include "Session.h"
#include "Tones.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

const QString Bus = QStringLiteral("a11y");
const QString AccessibleIface = QStringLiteral("org.a11y.atspi.Accessible");
constexpr int ToneMs = 3000;

// States of an accessible object, by their bit numbers.
enum : int { StateActive = 1, StateExpanded = 10, StateSelected = 23, StateShowing = 25 };

struct TObject {
    QString Service;
    QString Path;
};

// One object of the accessible tree as a reader sees it.
struct TNode {
    TObject Object;
    QString Role;
    QString Name;
    QString Description;
    quint64 States = 0;
    int Depth = 0;
};

QString Describe(const QList<TNode>& nodes) {
    QStringList lines;
    for (const TNode& n : nodes)
        lines << QString(n.Depth * 2, QLatin1Char(' ')) + n.Role + QStringLiteral(" \"") + n.Name +
                     QStringLiteral("\"") +
                     (n.Description.isEmpty() ? QString()
                                              : QStringLiteral(" (") + n.Description +
                                                    QStringLiteral(")"));
    return lines.join(QLatin1Char('\n'));
}

// The property changes readers are told of, in order.
class TListener : public QObject {
    Q_OBJECT

public:
    struct TTold {
        QString Path;
        QString Property;
    };
    QList<TTold> Told;

public slots:
    void PropertyChange(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        Told.append({message.path(), args.value(0).toString()});
    }
};

} // namespace

class TestAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyControlIsNamed();
    void activeAndHighlightedUnderTheWindowManager();
    void sliderAndTimeFollowPlayback();

private:
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
    QDBusMessage Call(const TObject& o, const QString& iface, const QString& method,
                      const QVariantList& args = {});
    QVariant Property(const TObject& o, const QString& iface, const QString& name);
    QList<TObject> Children(const TObject& o);
    TNode Read(const TObject& o, int depth);
    QList<TNode> Walk(const TObject& root);
    // The program's main window, once it is shown with its designed size.
    std::optional<TObject> Frame();
    const TNode* Find(const QList<TNode>& nodes, const QString& role, const QString& name);
    QRect Extents(const TObject& o);
    double Value(const TObject& o, const QString& name);
    bool Xdo(const QStringList& args);
    QString Diagnosis();

    std::unique_ptr<QTemporaryDir> FDir;
    QString FFolder;
    std::unique_ptr<TSession> FSession;
    QProcess FProgram;
    TObject FFrame;
};

void TestAccess::initTestCase() {
    for (const char* tool :
         {"Xvfb", "xdotool", "pulseaudio", "pactl", "dbus-daemon", "openbox", "gst-launch-1.0"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/setup.sh installs it")
                                 .arg(QString::fromLatin1(tool))));
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/sonello-access-XXXXXX"));
    QVERIFY(FDir->isValid());
    FFolder = FDir->path() + QStringLiteral("/toene");
    QVERIFY(QDir().mkpath(FFolder));
    QFile tone(FFolder + QStringLiteral("/ton.wav"));
    QVERIFY(tone.open(QIODevice::WriteOnly));
    tone.write(Tones::SineWave(440, ToneMs, TSession::Rate));
    tone.close();

    FSession = std::make_unique<TSession>(FDir->path());
    QVERIFY2(FSession->Error.isEmpty(), qPrintable(FSession->Error));
    QVERIFY(FSession->StartWindowManager());

    // A screen reader switches accessibility on for the session; the bus
    // launcher is started by the session bus on demand.
    QDBusConnection session =
        QDBusConnection::connectToBus(FSession->BusAddress(), QStringLiteral("reader-session"));
    QVERIFY(session.isConnected());
    QDBusMessage enable = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    enable.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                         QVariant::fromValue(QDBusVariant(true))});
    const QDBusMessage enabled = session.call(enable, QDBus::Block, 20000);
    QVERIFY2(enabled.type() == QDBusMessage::ReplyMessage, qPrintable(enabled.errorMessage()));
    const QDBusMessage address = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    QVERIFY(QDBusConnection::connectToBus(address.arguments().value(0).toString(), Bus)
                .isConnected());
    // Programs tell only what some reader has asked to hear of.
    QDBusMessage listen = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    listen.setArguments({QStringLiteral("object:")});
    const QDBusMessage listening = QDBusConnection(Bus).call(listen, QDBus::Block, 20000);
    QVERIFY2(listening.type() == QDBusMessage::ReplyMessage,
             qPrintable(listening.errorMessage()));

    QVERIFY(FSession->StartProgram(FProgram, QStringLiteral(SONELLO_PROGRAM)));

    std::optional<TObject> frame;
    VERIFY_ELSE(WaitFor([&] { return (frame = Frame()).has_value(); }, 60000),
             Diagnosis());
    FFrame = *frame;
}

void TestAccess::cleanupTestCase() {
    if (FProgram.state() != QProcess::NotRunning) {
        // Quit as a panel does: the program ends by itself, normally, with
        // readers attached.
        QDBusConnection(QStringLiteral("reader-session"))
            .call(QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.sonello"),
                                                 QStringLiteral("/org/mpris/MediaPlayer2"),
                                                 QStringLiteral("org.mpris.MediaPlayer2"),
                                                 QStringLiteral("Quit")),
                  QDBus::Block, 20000);
        const bool ended = TSession::WaitForEnd(FProgram, 30000);
        QVERIFY2(ended, "Quit did not end the program");
        QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
        VERIFY_ELSE(FProgram.exitCode() == 0, Diagnosis());
    }
    QDBusConnection::disconnectFromBus(Bus);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-session"));
    FSession.reset();
    FDir.reset();
}

bool TestAccess::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return TSession::WaitFor(FProgram, condition, timeoutMs);
}

QDBusMessage TestAccess::Call(const TObject& o, const QString& iface, const QString& method,
                              const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(o.Service, o.Path, iface, method);
    message.setArguments(args);
    return QDBusConnection(Bus).call(message, QDBus::Block, 10000);
}

QVariant TestAccess::Property(const TObject& o, const QString& iface, const QString& name) {
    const QDBusMessage reply =
        Call(o, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {iface, name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<TObject> TestAccess::Children(const TObject& o) {
    QList<TObject> children;
    const QDBusMessage reply = Call(o, AccessibleIface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        children.append({service, path.path()});
    }
    list.endArray();
    return children;
}

TNode TestAccess::Read(const TObject& o, int depth) {
    TNode node;
    node.Object = o;
    node.Depth = depth;
    node.Role = Call(o, AccessibleIface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    node.Name = Property(o, AccessibleIface, QStringLiteral("Name")).toString();
    node.Description = Property(o, AccessibleIface, QStringLiteral("Description")).toString();
    const QDBusMessage state = Call(o, AccessibleIface, QStringLiteral("GetState"));
    if (!state.arguments().isEmpty()) {
        QList<uint> words;
        state.arguments().at(0).value<QDBusArgument>() >> words;
        if (words.size() == 2)
            node.States = quint64(words[0]) | quint64(words[1]) << 32;
    }
    return node;
}

// Depth first, in the order a reader goes through the window; bounded.
QList<TNode> TestAccess::Walk(const TObject& root) {
    QList<TNode> nodes;
    std::function<void(const TObject&, int)> visit = [&](const TObject& o, int depth) {
        if (nodes.size() >= 3000 || depth > 40)
            return;
        nodes.append(Read(o, depth));
        for (const TObject& child : Children(o))
            visit(child, depth + 1);
    };
    visit(root, 0);
    return nodes;
}

std::optional<TObject> TestAccess::Frame() {
    const TObject root{QStringLiteral("org.a11y.atspi.Registry"),
                       QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const TObject& app : Children(root)) {
        if (Property(app, AccessibleIface, QStringLiteral("Name")).toString() !=
            QStringLiteral("sonello"))
            continue;
        for (const TObject& window : Children(app)) {
            const TNode node = Read(window, 1);
            if (node.Name == QStringLiteral("Sonello") && (node.States >> StateShowing & 1) &&
                Extents(window).width() >= 700)
                return window;
        }
    }
    return std::nullopt;
}

const TNode* TestAccess::Find(const QList<TNode>& nodes, const QString& role,
                              const QString& name) {
    for (const TNode& n : nodes)
        if (n.Role == role && n.Name == name)
            return &n;
    return nullptr;
}

QRect TestAccess::Extents(const TObject& o) {
    // Screen coordinates.
    const QDBusMessage reply = Call(o, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {uint(0)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QRect();
    const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    box.beginStructure();
    box >> x >> y >> w >> h;
    box.endStructure();
    return QRect(x, y, w, h);
}

double TestAccess::Value(const TObject& o, const QString& name) {
    return Property(o, QStringLiteral("org.a11y.atspi.Value"), name).toDouble();
}

bool TestAccess::Xdo(const QStringList& args) {
    return FSession->Run(QStringLiteral("xdotool"), args);
}

QString TestAccess::Diagnosis() {
    return QStringLiteral("program running: ") + TSession::Running(FProgram) +
           QStringLiteral("\nprogram output:\n") + FSession->ProgramOutput();
}

// Every control has a name and a role a reader can announce; only the
// panels that hold them and the parts of the item views do without.
void TestAccess::everyControlIsNamed() {
    const QList<TNode> nodes = Walk(FFrame);
    const QString tree = Describe(nodes);
    QVERIFY2(nodes.size() > 20, qPrintable(tree));

    const QStringList unnamedRoles = {QStringLiteral("filler"), QStringLiteral("panel"),
                                      QStringLiteral("scroll bar"), QStringLiteral("table cell"), QStringLiteral("cell"),
                                      QStringLiteral("separator")};
    QStringList unnamed;
    for (const TNode& n : nodes)
        if (n.Name.trimmed().isEmpty() && !unnamedRoles.contains(n.Role))
            unnamed << n.Role;
    if (!unnamed.isEmpty())
        qInfo("%s", qPrintable(tree));
    QVERIFY2(unnamed.isEmpty(),
             qPrintable(unnamed.join(QStringLiteral(", ")) + QStringLiteral("\n") + tree));

    QCOMPARE(nodes[0].Role, QStringLiteral("frame"));

    const struct {
        QString Role;
        QString Name;
    } expected[] = {
        {QStringLiteral("menu bar"), QStringLiteral("Menüleiste")},
        {QStringLiteral("push button"), QStringLiteral("Wiedergeben")},
        {QStringLiteral("push button"), QStringLiteral("Pause")},
        {QStringLiteral("push button"), QStringLiteral("Stop")},
        {QStringLiteral("push button"), QStringLiteral("Zurück")},
        {QStringLiteral("push button"), QStringLiteral("Weiter")},
        {QStringLiteral("push button"), QStringLiteral("Diesen Track wiedergeben")},
        {QStringLiteral("push button"), QStringLiteral("Track wiederholen")},
        {QStringLiteral("push button"), QStringLiteral("Alle wiederholen")},
        {QStringLiteral("push button"), QStringLiteral("Zufällige Wiedergabe")},
        {QStringLiteral("slider"), QStringLiteral("Position")},
        {QStringLiteral("label"), QStringLiteral("0:00")},
    };
    for (const auto& e : expected)
        QVERIFY2(Find(nodes, e.Role, e.Name), qPrintable(e.Role + QStringLiteral(" \"") + e.Name +
                                                         QStringLiteral("\"\n") + tree));
    // No column header is named by its number.
    for (const TNode& n : nodes)
        if (n.Role.contains(QStringLiteral("header")))
            QVERIFY2(n.Name.toInt() == 0, qPrintable(tree));
}

// A reader that asks while a file plays hears the elapsed time from the
// label and the slider, the slider's range is the file's length, and the
// playing entry is described as playing.
void TestAccess::sliderAndTimeFollowPlayback() {
    // The folder through the tree, typed as a user does, then the list's
    // first entry by the first arrow key, and Enter.
    const QRect frame = Extents(FFrame);
    QVERIFY(frame.width() >= 700);
    const QList<TNode> before = Walk(FFrame);
    const TNode* tree = Find(before, QStringLiteral("tree"), QStringLiteral("Ordner"));
    const TNode* list = Find(before, QStringLiteral("table"), QStringLiteral("Dateien"));
    if (!tree || !list)
        qInfo("%s", qPrintable(Describe(before)));
    QVERIFY(tree && list);
    const TNode* label = nullptr;
    const TNode* slider = nullptr;
    for (const TNode& n : before) {
        if (n.Role == QStringLiteral("label") && n.Name.contains(QLatin1Char(':')))
            label = &n;
        if (n.Role == QStringLiteral("slider"))
            slider = &n;
    }
    QVERIFY2(label && slider, qPrintable(Describe(before)));
    const QRect treeBox = Extents(tree->Object);
    const QRect listBox = Extents(list->Object);
    auto clickAt = [this](const QPoint& p) {
        return Xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
    };
    // The selected tree node as a reader finds it: its name and states.
    auto selectedNode = [&]() -> TNode {
        for (const TObject& o : Children(tree->Object)) {
            const QDBusMessage state = Call(o, AccessibleIface, QStringLiteral("GetState"));
            QList<uint> words;
            if (!state.arguments().isEmpty())
                state.arguments().at(0).value<QDBusArgument>() >> words;
            if (!words.isEmpty() && (words[0] >> StateSelected & 1))
                return Read(o, 0);
        }
        return TNode();
    };
    auto waitForNode = [&](const std::function<bool(const TNode&)>& wanted) {
        TNode node;
        const bool found = WaitFor([&] { return wanted(node = selectedNode()); }, 30000);
        if (!found)
            qInfo("selected: \"%s\"", qPrintable(node.Name));
        return found;
    };
    QVERIFY(clickAt(treeBox.center() + QPoint(0, treeBox.height() / 3)));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Home")}));
    QVERIFY(waitForNode([](const TNode& n) { return n.Name == QStringLiteral("Arbeitsplatz"); }));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                 QStringLiteral("Right"), QStringLiteral("Down")}));
    QVERIFY(waitForNode([](const TNode& n) {
        return !n.Name.isEmpty() && n.Name != QStringLiteral("Arbeitsplatz");
    }));
    // Down the folders by their names, typed as a user does. The keys of one
    // name form one search; the next search begins only after a pause longer
    // than the view's search interval, counted from when the program took
    // the last key, which it has once its selection shows it.
    const int searchPause = 2 * 400; // Qt's search interval is 400 ms
    for (const QString& part :
         QDir::cleanPath(FFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Right")}));
        QVERIFY(waitForNode([](const TNode& n) { return n.States >> StateExpanded & 1; }));
        QTest::qWait(searchPause);
        QVERIFY(
            Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), part}));
        QVERIFY(waitForNode([&](const TNode& n) { return n.Name == part; }));
    }
    TListener listener;
    for (const TNode* n : {label, slider})
        QVERIFY(QDBusConnection(Bus).connect(QString(), n->Object.Path,
                                             QStringLiteral("org.a11y.atspi.Event.Object"),
                                             QStringLiteral("PropertyChange"), &listener,
                                             SLOT(PropertyChange(QDBusMessage))));
    QVERIFY(clickAt(listBox.center() + QPoint(0, listBox.height() / 3)));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                 QStringLiteral("Down"), QStringLiteral("Return")}));

    // Asked while it plays, in the middle of the file, the time and the
    // slider agree: the slider is read between two equal readings of the time.
    auto said = [&] {
        return Property(label->Object, AccessibleIface, QStringLiteral("Name")).toString();
    };
    QString time, text;
    double current = -1;
    const bool playing = WaitFor(
        [&] {
            time = said();
            if (time != QStringLiteral("0:01") && time != QStringLiteral("0:02"))
                return false;
            current = Value(slider->Object, QStringLiteral("CurrentValue"));
            text = Property(slider->Object, AccessibleIface, QStringLiteral("Description"))
                       .toString();
            return said() == time;
        },
        30000);
    VERIFY_ELSE(playing, time + QStringLiteral("\n") + Diagnosis());
    QCOMPARE(current, double(time.mid(2).toInt()));
    QCOMPARE(text, time + QStringLiteral(" von 0:03"));
    QCOMPARE(Value(slider->Object, QStringLiteral("MinimumValue")), 0.0);
    QCOMPARE(Value(slider->Object, QStringLiteral("MaximumValue")), double(ToneMs / 1000));

    // Readers were told of each new second once, not of every poll: from
    // the start to 0:01 or 0:02, at most one new time for the label and one
    // new value for the slider per second (0:00 counts for the slider, whose
    // range is new).
    QTest::qWait(100); // the signals sent before the last reading
    QStringList told;
    int values = 0, names = 0;
    for (const TListener::TTold& t : std::as_const(listener.Told)) {
        const bool ofSlider = t.Path == slider->Object.Path;
        told << (ofSlider ? QStringLiteral("slider ") : QStringLiteral("label ")) + t.Property;
        values += ofSlider && t.Property == QStringLiteral("accessible-value");
        names += !ofSlider && t.Property == QStringLiteral("accessible-name");
    }
    const QString heard = told.join(QStringLiteral("; "));
    QVERIFY2(values >= 2 && values <= 3, qPrintable(heard));
    QVERIFY2(names >= 1 && names <= 2, qPrintable(heard));

    // The playing entry says so, not only by its icon.
    const QList<TNode> entries = Walk(list->Object);
    const TNode* entry = Find(entries, QStringLiteral("cell"), QStringLiteral("ton"));
    QVERIFY2(entry, qPrintable(Describe(entries)));
    QCOMPARE(entry->Description, QStringLiteral("Wird wiedergegeben"));
}

// Under the window manager the frame is active from the reveal on, and a
// clicked node shows the selection's colour at once, without a box shown and
// closed before.
void TestAccess::activeAndHighlightedUnderTheWindowManager() {
    QVERIFY(WaitFor([this] { return Read(FFrame, 0).States >> StateActive & 1; }, 10000));

    const QList<TNode> nodes = Walk(FFrame);
    const TNode* node = nullptr;
    for (const TNode& n : nodes)
        if (n.Name == QStringLiteral("Wiedergabelisten") && n.Role == QStringLiteral("tree item"))
            node = &n;
    QVERIFY2(node, qPrintable(Describe(nodes)));
    const QRect box = Extents(node->Object);
    QVERIFY2(box.width() > 20 && box.height() > 8, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(box.x())
                                                                   .arg(box.y())
                                                                   .arg(box.width())
                                                                   .arg(box.height())));
    // The share of the node's pixels in a strong colour: the highlight, not
    // black text on white.
    auto highlighted = [&](const QImage& screen) {
        int strong = 0, all = 0;
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
            for (int x = box.left() + box.width() / 2; x <= box.right() - 2; ++x) {
                const QColor c = screen.pixelColor(x, y);
                ++all;
                if (c.hsvSaturation() > 80 && c.value() > 60)
                    ++strong;
            }
        return all > 0 && strong * 2 > all;
    };
    const QImage before = FSession->Screenshot();
    QVERIFY2(!before.isNull(), "no screenshot: gst-launch-1.0 with ximagesrc failed");
    QVERIFY(!highlighted(before));
    QVERIFY(Xdo({QStringLiteral("mousemove"), QString::number(box.center().x()),
                 QString::number(box.center().y()), QStringLiteral("click"), QStringLiteral("1")}));
    QImage screen;
    const bool shown = WaitFor(
        [&] {
            screen = FSession->Screenshot();
            return highlighted(screen);
        },
        10000);
    const QString kept = QDir::tempPath() + QStringLiteral("/sonello-access-failed.png");
    if (!shown)
        screen.save(kept);
    QVERIFY2(shown, qPrintable(QStringLiteral("the clicked node is not highlighted; the screen: ") +
                               kept));
}

QTEST_GUILESS_MAIN(TestAccess)
#include "test_access.moc"

// The MPRIS2 service over a fake transport, driven over a bus of the test's
// own the way a desktop panel drives it: what a snapshot becomes on the bus,
// the titles of names the file system gives, which command of the transport
// each call reaches (and which it does not), what is announced and when, and
// the introspection a panel reads.

#include "FileExt.h"
#include "Mpris.h"
#include "MprisClient.h"
#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

#include <memory>

namespace {



// A transport that shows what the test sets and notes the commands it gets.
class TFakeTransport : public TTransport {
public:
    TSnapshot Now;
    QStringList Calls;
    TListener Listener;

    void Poll() {
        if (Listener.Polled)
            Listener.Polled();
    }

    TSnapshot Snapshot() const override { return Now; }
    void Listen(TListener listener) override { Listener = std::move(listener); }
    void Raise() override { Calls << "Raise"; }
    void Quit() override { Calls << "Quit"; }
    void Play() override { Calls << "Play"; }
    void Pause() override { Calls << "Pause"; }
    void Stop() override { Calls << "Stop"; }
    void Next() override { Calls << "Next"; }
    void Previous() override { Calls << "Previous"; }
    void SeekTo(int ms) override { Calls << QStringLiteral("SeekTo %1").arg(ms); }
    void SetPlayMode(TPlayMode mode) override {
        Calls << QStringLiteral("SetPlayMode %1").arg(int(mode));
    }
    // The player takes the volume at once.
    void SetVolume(double volume) override {
        Calls << QStringLiteral("SetVolume %1").arg(volume);
        Now.Volume = volume;
    }
};

// A file open and playing, 5 s long, at 1 s.
TTransport::TSnapshot Playing(const QByteArray& path = "/musik/a eins.wav") {
    TTransport::TSnapshot s;
    s.Status = TTransport::stPlaying;
    s.CanPlay = s.CanPause = s.CanGoNext = s.CanGoPrevious = true;
    s.Open = true;
    s.FileName = path;
    s.Length = 5000;
    s.Position = 1000;
    return s;
}


} // namespace

using namespace MprisClient;

Q_DECLARE_METATYPE(TTransport::TSnapshot)

class TestMpris : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutBus();
    void stateFromTheSnapshot_data();
    void stateFromTheSnapshot();
    void titlesShowNamesAsTheListDoes_data();
    void titlesShowNamesAsTheListDoes();
    void commandsReachTheTransport_data();
    void commandsReachTheTransport();
    void changesAreAnnouncedOnce();
    void aWindowBehindItsPlayerIsWaitedFor();
    void introspectionSaysWhatIsAnnounced();

private:
    // A call through the bus and back, then the events posted meanwhile: a
    // signal the service sent before it, and a command it queued, have
    // arrived and run.
    void RoundTrip() {
        Get(Player, QStringLiteral("Rate"));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TPrivateBus> FBus;
    std::unique_ptr<TFakeTransport> FTransport;
    std::unique_ptr<TMprisService> FService;
};

void TestMpris::initTestCase() {
    FBus = std::make_unique<TPrivateBus>();
    QVERIFY2(!FBus->Address.isEmpty(), "dbus-daemon did not start");
    for (const char* name : {"service", "client"})
        QVERIFY(
            QDBusConnection::connectToBus(FBus->Address, QString::fromLatin1(name)).isConnected());
}

void TestMpris::cleanupTestCase() {
    for (const char* name : {"service", "client"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    FBus.reset();
}

// A service over a fake transport, under its name, for every test.
void TestMpris::init() {
    FTransport = std::make_unique<TFakeTransport>();
    FService = std::make_unique<TMprisService>(FTransport.get(),
                                               QDBusConnection(QStringLiteral("service")));
    QTRY_COMPARE_WITH_TIMEOUT(FService->BusName(), Name, 10000);
}

void TestMpris::cleanup() {
    FService.reset();
    QVERIFY(!FTransport->Listener.Polled && !FTransport->Listener.Seeked);
    FTransport.reset();
}

// No bus: the transport is never listened to and gets no command.
void TestMpris::withoutBus() {
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    TFakeTransport transport;
    {
        TMprisService service(&transport, none);
        QVERIFY(!transport.Listener.Polled && !transport.Listener.Seeked);
        QVERIFY(service.BusName().isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    QVERIFY(transport.Calls.isEmpty());
}

void TestMpris::stateFromTheSnapshot_data() {
    QTest::addColumn<TTransport::TSnapshot>("snapshot");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("loop");
    QTest::addColumn<bool>("shuffle");
    QTest::addColumn<QString>("cans"); // the Can* that are true, by their initials
    QTest::addColumn<qlonglong>("position");
    TTransport::TSnapshot nothing;
    QTest::newRow("nothing open") << nothing << "Stopped" << "Playlist" << false << "" << 0LL;
    TTransport::TSnapshot selected;
    selected.CanPlay = true;
    selected.Position = 700; // a file closed after a failure leaves one behind
    QTest::newRow("an entry selected") << selected << "Stopped" << "Playlist" << false << "P"
                                       << 0LL;
    QTest::newRow("playing") << Playing() << "Playing" << "Playlist" << false << "PANVS"
                             << 1000000LL;
    // A file open can be paused whatever it does, though the window's pause
    // is hidden while it is paused or stopped.
    TTransport::TSnapshot paused = Playing();
    paused.Status = TTransport::stPaused;
    paused.CanPause = false;
    QTest::newRow("paused, the window's pause hidden")
        << paused << "Paused" << "Playlist" << false << "PANVS" << 1000000LL;
    TTransport::TSnapshot stopped = paused;
    stopped.Status = TTransport::stStopped;
    stopped.Position = 0;
    QTest::newRow("stopped, the window's pause hidden")
        << stopped << "Stopped" << "Playlist" << false << "PANVS" << 0LL;
    TTransport::TSnapshot noLength = Playing();
    noLength.Length = 0;
    QTest::newRow("open without a length")
        << noLength << "Playing" << "Playlist" << false << "PANV" << 1000000LL;
    const struct {
        TTransport::TPlayMode Mode;
        const char* Loop;
        bool Shuffle;
    } modes[] = {{TTransport::pmThis, "None", false},
                 {TTransport::pmRepeat, "Track", false},
                 {TTransport::pmRepeatAll, "Playlist", false},
                 {TTransport::pmRandom, "Playlist", true}};
    for (const auto& m : modes) {
        TTransport::TSnapshot s = Playing();
        s.PlayMode = m.Mode;
        QTest::addRow("mode %d", int(m.Mode))
            << s << "Playing" << m.Loop << m.Shuffle << "PANVS" << 1000000LL;
    }
}

void TestMpris::stateFromTheSnapshot() {
    QFETCH(TTransport::TSnapshot, snapshot);
    QFETCH(QString, status);
    QFETCH(QString, loop);
    QFETCH(bool, shuffle);
    QFETCH(QString, cans);
    QFETCH(qlonglong, position);
    FTransport->Now = snapshot;
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), status);
    QCOMPARE(Get(Player, "LoopStatus").toString(), loop);
    QCOMPARE(Get(Player, "Shuffle").toBool(), shuffle);
    const struct {
        const char* Name;
        QChar Initial;
    } all[] = {{"CanPlay", u'P'},
               {"CanPause", u'A'},
               {"CanGoNext", u'N'},
               {"CanGoPrevious", u'V'},
               {"CanSeek", u'S'}};
    for (const auto& can : all)
        QVERIFY2(Get(Player, QString::fromLatin1(can.Name)).toBool() == cans.contains(can.Initial),
                 can.Name);
    QCOMPARE(Get(Player, "Position").toLongLong(), position);
    const QVariantMap metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.isEmpty(), !snapshot.Open);
    QCOMPARE(metadata.contains("mpris:length"), snapshot.Open && snapshot.Length > 0);
    // The player's volume, whatever it does.
    FTransport->Now.Volume = 0.25;
    QCOMPARE(Get(Player, "Volume"), QVariant(0.25));
    QCOMPARE(Get(Player, "Rate"), QVariant(1.0));
}

// The title is the name without folder and extension, as the list turns
// names into text (bytes that are no UTF-8 included); the address is the
// path byte for byte.
void TestMpris::titlesShowNamesAsTheListDoes_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("title"); // bytes of the name
    QTest::newRow("plain") << QByteArray("/musik/Lied.mp3") << QByteArray("Lied");
    QTest::newRow("dots in the name") << QByteArray("/musik/Track.01.wav")
                                      << QByteArray("Track.01");
    QTest::newRow("no dot, dotted folder") << QByteArray("/a.b/Lied") << QByteArray("Lied");
    QTest::newRow("latin-1 bytes") << QByteArray("/musik/Gr\xfc\xdf"
                                                 "e.wav")
                                   << QByteArray("Gr\xfc\xdf"
                                                 "e");
    QTest::newRow("utf-8") << QByteArray("/musik/K\xc3\xb6ln.mid") << QByteArray("K\xc3\xb6ln");
    QTest::newRow("a sequence cut by the dot")
        << QByteArray("/musik/a\xc3.wav") << QByteArray("a\xc3");
}

void TestMpris::titlesShowNamesAsTheListDoes() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, title);
    FTransport->Now = Playing(path);
    const QVariantMap metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), FileNameText(title));
    const QString url = metadata.value("xesam:url").toString();
    QVERIFY2(url.startsWith("file:///"), qPrintable(url));
    QCOMPARE(QByteArray::fromPercentEncoding(url.mid(7).toLatin1()), path);
}

// Each call as a panel makes it, and the commands the transport gets: the
// seeks kept inside the open file, the play modes chosen from the mode shown.
void TestMpris::commandsReachTheTransport_data() {
    QTest::addColumn<TTransport::TSnapshot>("snapshot");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method"); // "Set <property>" sets one
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QStringList>("calls");
    const TTransport::TSnapshot playing = Playing();
    TTransport::TSnapshot paused = playing;
    paused.Status = TTransport::stPaused;
    paused.CanPause = false;
    const TTransport::TSnapshot nothing;
    const QString track = QStringLiteral("/org/sonello/Sonello/Track/1");
    const auto at = [](qlonglong us) { return QVariantList{QVariant::fromValue(us)}; };
    const auto row = [&](const char* name, const TTransport::TSnapshot& s, const QString& i,
                         const char* method, const QVariantList& args, const QStringList& calls) {
        QTest::newRow(name) << s << i << QString::fromLatin1(method) << args << calls;
    };
    for (const char* command : {"Play", "Pause", "Stop", "Next", "Previous"})
        row(command, playing, Player, command, {}, {QString::fromLatin1(command)});
    row("Raise", nothing, Root, "Raise", {}, {"Raise"});
    row("Quit", nothing, Root, "Quit", {}, {"Quit"});
    row("PlayPause while playing", playing, Player, "PlayPause", {}, {"Pause"});
    row("PlayPause while paused", paused, Player, "PlayPause", {}, {"Play"});
    row("Seek on", playing, Player, "Seek", at(1500000), {"SeekTo 2500"});
    row("Seek back past the start", playing, Player, "Seek", at(-3000000), {"SeekTo 0"});
    row("Seek past the end", playing, Player, "Seek", at(9000000), {"SeekTo 5000"});
    row("Seek with nothing open", nothing, Player, "Seek", at(1000000), {});
    row("SetPosition", playing, Player, "SetPosition",
        {QVariant::fromValue(QDBusObjectPath(track)), 3000000LL}, {"SeekTo 3000"});
    row("SetPosition in another track", playing, Player, "SetPosition",
        {QVariant::fromValue(QDBusObjectPath(track + "0")), 3000000LL}, {});
    row("SetPosition past the end", playing, Player, "SetPosition",
        {QVariant::fromValue(QDBusObjectPath(track)), 5000001LL}, {});
    row("LoopStatus None", playing, Player, "Set LoopStatus", {"None"},
        {QStringLiteral("SetPlayMode %1").arg(TTransport::pmThis)});
    row("LoopStatus Track", playing, Player, "Set LoopStatus", {"Track"},
        {QStringLiteral("SetPlayMode %1").arg(TTransport::pmRepeat)});
    TTransport::TSnapshot single = playing;
    single.PlayMode = TTransport::pmThis;
    row("LoopStatus Playlist after one track", single, Player, "Set LoopStatus", {"Playlist"},
        {QStringLiteral("SetPlayMode %1").arg(TTransport::pmRepeatAll)});
    row("LoopStatus Playlist, going on already", playing, Player, "Set LoopStatus",
        {"Playlist"}, {});
    row("Shuffle on", playing, Player, "Set Shuffle", {true},
        {QStringLiteral("SetPlayMode %1").arg(TTransport::pmRandom)});
    TTransport::TSnapshot random = playing;
    random.PlayMode = TTransport::pmRandom;
    row("Shuffle off", random, Player, "Set Shuffle", {false},
        {QStringLiteral("SetPlayMode %1").arg(TTransport::pmDefault)});
    row("Shuffle on, on already", random, Player, "Set Shuffle", {true}, {});
    // The volume goes to the player at once, kept within 0 to 1, whatever
    // plays; a rate of 0 is a pause, any other changes nothing.
    row("Volume", playing, Player, "Set Volume", {0.3}, {"SetVolume 0.3"});
    row("Volume with nothing open", nothing, Player, "Set Volume", {0.5}, {"SetVolume 0.5"});
    row("Volume below 0", playing, Player, "Set Volume", {-0.5}, {"SetVolume 0"});
    row("Volume above 1", playing, Player, "Set Volume", {1.7}, {"SetVolume 1"});
    row("Volume NaN", playing, Player, "Set Volume", {std::nan("")}, {});
    row("Rate 1", playing, Player, "Set Rate", {1.0}, {});
    row("Rate 2", playing, Player, "Set Rate", {2.0}, {});
    row("Rate 0", playing, Player, "Set Rate", {0.0}, {"Pause"});
}

void TestMpris::commandsReachTheTransport() {
    QFETCH(TTransport::TSnapshot, snapshot);
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QStringList, calls);
    FTransport->Now = snapshot;
    FTransport->Poll(); // the track id of the open file: 1
    QDBusMessage reply;
    if (method.startsWith("Set ")) {
        reply = Call(Properties, QStringLiteral("Set"),
                     {interface, method.mid(4), QVariant::fromValue(QDBusVariant(args.value(0)))});
    } else {
        reply = Call(interface, method, args);
    }
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The command runs after the reply, from the event loop.
    RoundTrip();
    QCOMPARE(FTransport->Calls, calls);
}

// What changed since the last poll is announced once, and only that; the
// moving position never is. A seek of the window is told as Seeked.
void TestMpris::changesAreAnnouncedOnce() {
    TListener listener;
    QVERIFY(listener.Listen());
    TTransport::TSnapshot& now = FTransport->Now;
    now = Playing();
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QVariantMap changed = listener.Changes.takeFirst();
    QCOMPARE(changed.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
    const QString first =
        ToMap(changed.value("Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();

    for (int i = 0; i < 50; ++i) {
        now.Position += 20;
        FTransport->Poll();
    }
    RoundTrip();
    QVERIFY(listener.Changes.isEmpty());
    now.Status = TTransport::stPaused;
    now.CanPause = false;
    FTransport->Poll();
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(),
             QVariantMap({{"PlaybackStatus", QStringLiteral("Paused")}}));

    // A volume set is announced with the call, once; the same again is no
    // change.
    QVERIFY(Set(Player, "Volume", 0.3));
    QVERIFY(Set(Player, "Volume", 0.3));
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    RoundTrip();
    QCOMPARE(listener.Changes.takeFirst(), QVariantMap({{"Volume", 0.3}}));
    QVERIFY(listener.Changes.isEmpty());

    // Another file: a new track id; the same path again after a close: yet
    // another.
    now = Playing("/musik/b zwei.wav");
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    changed = listener.Changes.takeFirst();
    const QString second =
        ToMap(changed.value("Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
    QVERIFY(second != first);
    now.Open = false;
    FTransport->Poll();
    now.Open = true;
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 2);
    const QString third = ToMap(listener.Changes.takeLast().value("Metadata"))
                              .value("mpris:trackid")
                              .value<QDBusObjectPath>()
                              .path();
    QVERIFY(third != second && third != first);
    listener.Changes.clear();

    now.Position = 4321;
    FTransport->Listener.Seeked();
    QTRY_COMPARE(listener.Seeks, QList<qlonglong>{4321000LL});
    RoundTrip();
    QVERIFY(listener.Changes.isEmpty());
}

// A window whose controls do not show yet what its player does is in the
// middle of a change: the state a panel sees, also by asking, stays as it
// was until the window has caught up, or for a few polls at most. A natural
// end whose next file plays in the same poll is thus no stop on the bus.
void TestMpris::aWindowBehindItsPlayerIsWaitedFor() {
    TListener listener;
    QVERIFY(listener.Listen());
    TTransport::TSnapshot& now = FTransport->Now;
    now = Playing();
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    listener.Changes.clear();
    const QString first = ToMap(Get(Player, "Metadata")).value("xesam:title").toString();

    // The poll of the natural end: its controls show the stop, its
    // end-of-track step has opened and started the next file.
    now.Status = TTransport::stStopped;
    now.FileName = "/musik/b zwei.wav";
    now.Position = 0;
    now.Behind = true;
    FTransport->Poll();
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), QStringLiteral("Playing"));
    QCOMPARE(ToMap(Get(Player, "Metadata")).value("xesam:title").toString(), first);
    // The volume and the play mode have nothing to wait for.
    QVERIFY(Set(Player, "Volume", 0.5));
    QCOMPARE(Get(Player, "Volume"), QVariant(0.5));
    now.PlayMode = TTransport::pmRepeat;
    QCOMPARE(Get(Player, "LoopStatus").toString(), QStringLiteral("Track"));
    QTRY_COMPARE(listener.Changes.size(), 2);
    QCOMPARE(listener.Changes.takeFirst(), QVariantMap({{"Volume", 0.5}}));
    QCOMPARE(listener.Changes.takeFirst(), QVariantMap({{"LoopStatus", QStringLiteral("Track")}}));

    // The next poll shows the new file playing: a new track, no stop.
    now.Status = TTransport::stPlaying;
    now.Behind = false;
    FTransport->Poll();
    QTRY_COMPARE(listener.Changes.size(), 1);
    const QVariantMap changed = listener.Changes.takeFirst();
    QCOMPARE(changed.keys(), QStringList{"Metadata"});
    QCOMPARE(ToMap(changed.value("Metadata")).value("xesam:title").toString(),
             QStringLiteral("b zwei"));

    // A window that stays behind is waited for no longer than a few polls;
    // questions in between count for nothing. Then the next look takes it.
    now.Status = TTransport::stStopped;
    now.Behind = true;
    for (int i = 0; i < TMprisService::MaxHeldPolls; ++i) {
        for (int j = 0; j < 5; ++j)
            QCOMPARE(Get(Player, "PlaybackStatus").toString(), QStringLiteral("Playing"));
        FTransport->Poll();
    }
    QVERIFY(listener.Changes.isEmpty());
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(),
             QVariantMap({{"PlaybackStatus", QStringLiteral("Stopped")}}));
    // Caught up, the count starts again.
    now.Behind = false;
    FTransport->Poll();
    now.Status = TTransport::stPlaying;
    now.Behind = true;
    FTransport->Poll();
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
}

// Each property as the introspection gives it (type, access, whether its
// changes are announced: on the interface, or on the property itself) and
// as a Get answers it: a property that the text names differently from the
// service, or gives another type, shows here. The read-only ones refuse a Set.
void TestMpris::introspectionSaysWhatIsAnnounced() {
    FTransport->Now = Playing();
    const QDBusMessage reply =
        Call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();
    const QString emits = QStringLiteral("org.freedesktop.DBus.Property.EmitsChangedSignal");
    // interface.property -> "type access emits"
    QMap<QString, QString> found;
    QXmlStreamReader reader(xml);
    QString interface, property, type, access, interfaceEmits, propertyEmits;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto a = reader.attributes();
        if (reader.isStartElement() && reader.name() == u"interface") {
            interface = a.value("name").toString();
            interfaceEmits = QStringLiteral("-");
        } else if (reader.isStartElement() && reader.name() == u"property") {
            property = a.value("name").toString();
            type = a.value("type").toString();
            access = a.value("access").toString();
            propertyEmits.clear();
        } else if (reader.isStartElement() && reader.name() == u"annotation" &&
                   a.value("name") == emits) {
            (property.isEmpty() ? interfaceEmits : propertyEmits) = a.value("value").toString();
        } else if (reader.isEndElement() && reader.name() == u"property") {
            found.insert(interface + u'.' + property,
                         type + u' ' + access + u' ' +
                             (propertyEmits.isEmpty() ? interfaceEmits : propertyEmits));
            property.clear();
        }
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    const QMap<QString, QString> expected = {
        {"CanQuit", "b read true"},
        {"CanRaise", "b read true"},
        {"HasTrackList", "b read true"},
        {"Identity", "s read true"},
        {"DesktopEntry", "s read true"},
        {"SupportedUriSchemes", "as read true"},
        {"SupportedMimeTypes", "as read true"},
        {"Player.PlaybackStatus", "s read true"},
        {"Player.LoopStatus", "s readwrite true"},
        {"Player.Rate", "d readwrite true"},
        {"Player.Shuffle", "b readwrite true"},
        {"Player.Metadata", "a{sv} read true"},
        {"Player.Volume", "d readwrite true"},
        {"Player.Position", "x read false"},
        {"Player.MinimumRate", "d read true"},
        {"Player.MaximumRate", "d read true"},
        {"Player.CanGoNext", "b read true"},
        {"Player.CanGoPrevious", "b read true"},
        {"Player.CanPlay", "b read true"},
        {"Player.CanPause", "b read true"},
        {"Player.CanSeek", "b read true"},
        {"Player.CanControl", "b read false"},
    };
    QMap<QString, QString> mine;
    for (auto i = found.begin(); i != found.end(); ++i)
        if (i.key().startsWith(Root + u'.'))
            mine.insert(i.key().mid(Root.size() + 1), i.value());
    QCOMPARE(mine, expected);

    for (auto i = expected.begin(); i != expected.end(); ++i) {
        const QString name = i.key().section(u'.', -1);
        const QString in = i.key().contains(u'.') ? Player : Root;
        const QStringList declared = i.value().split(u' ');
        const QDBusMessage got = Call(Properties, QStringLiteral("Get"), {in, name});
        QVERIFY2(got.type() == QDBusMessage::ReplyMessage, qPrintable(i.key()));
        const QVariant value = got.arguments().value(0).value<QDBusVariant>().variant();
        const QString signature =
            value.canConvert<QDBusArgument>()
                ? value.value<QDBusArgument>().currentSignature()
                : QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
        QVERIFY2(signature == declared[0], qPrintable(i.key() + u' ' + signature));
        if (declared[1] == u"read")
            QVERIFY2(!Set(in, name, value), qPrintable(i.key()));
    }
}

QTEST_GUILESS_MAIN(TestMpris)
#include "test_mpris.moc"

// The main window as an MPRIS2 player through its transport, driven over a
// bus of the test's own the way a desktop panel drives it: names, properties
// against the window's controls, the commands through the window's handlers
// and their rules, seeking, the volume, and the announcements of changes,
// at natural ends too.

#include "FormTransport.h"
#include "Mpris.h"
#include "PlaybackFixture.h"
#include "MprisClient.h"
#include "PrivateBus.h"
#include "Timer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

constexpr int ToneMs = 5000; // long enough not to end while a test looks

// The states a test starts the window in. Alone: the one file of its list
// playing. Failed: an entry that is no sound tried to play.
enum TStart { stNothing, stSelected, stPlaying, stPaused, stStopped, stAlone, stFailed };

} // namespace

using namespace MprisClient;

// A window with up to three files of sound in its list, offered on the bus.
class TMprisFixture : public TPlaybackFixture {
public:
    explicit TMprisFixture(const QString& connection, int files = 3, int ms = ToneMs)
        : Transport(Form), Service(&Transport, QDBusConnection(connection)) {
        const QByteArrayList names = {"a eins.wav", "b zwei.wav", "c drei.wav"};
        for (int i = 0; i < files; ++i)
            Files.append(Wave(names[i], ms));
        ListFolder();
        Named = QTest::qWaitFor([this] { return !Service.BusName().isEmpty(); }, 10000);
    }

    // Nothing selected, or the entry selected, and one poll.
    void SelectOnly(int index) {
        Select(index);
        Tick();
    }
    void PlayEntry(int index) {
        Select(index);
        DblClick();
        Tick();
    }
    void PauseEntry(int index) {
        PlayEntry(index);
        Form->PauseBtnClick(Form->PauseBtn);
        Tick();
    }
    void Stop() {
        Form->StopBtnClick(Form->StopBtn);
        Tick();
    }
    // The window brought into the state start by the user's clicks, with
    // entry the entry selected or played (-1: none selected).
    void Reach(int start, int entry) {
        switch (start) {
        case stNothing:
        case stSelected:
            SelectOnly(entry);
            break;
        case stPlaying:
        case stAlone:
        case stFailed:
            PlayEntry(entry);
            break;
        case stPaused:
            PauseEntry(entry);
            break;
        case stStopped:
            PlayEntry(entry);
            Stop();
            break;
        }
    }

    TFormTransport Transport;
    TMprisService Service;
    QByteArrayList Files;
    bool Named = false;
};

class TestMpris : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void busNames();
    void withoutBus();
    void fixedProperties_data();
    void fixedProperties();
    void stateFollowsTheWindow_data();
    void stateFollowsTheWindow();
    void metadataDescribesTheOpenFile();
    void commandsRunTheHandlers_data();
    void commandsRunTheHandlers();
    void noCommandUnderABoxOrAHeldButton();
    void handlerFailuresShowTheirBoxes();
    void seekGoesTheBarsWay_data();
    void seekGoesTheBarsWay();
    void barSeeksAreAnnounced();
    void changesAreAnnouncedOnce();
    void playModes_data();
    void playModes();
    void naturalEndsAnnounceOnlyRealStops_data();
    void naturalEndsAnnounceOnlyRealStops();
    void volumeGoesToThePlayer();
    void openUriIsRefused();
    void raiseAndQuit();

private:
    // Lets the commands the last call queued run.
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QTest::qWait(5);
    }

    std::unique_ptr<TPrivateBus> FBus;
};

void TestMpris::initTestCase() {
    // As the program entry names it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sonello.Sonello"));
    FBus = std::make_unique<TPrivateBus>();
    QVERIFY2(!FBus->Address.isEmpty(), "dbus-daemon did not start");
    for (const char* name : {"service", "second", "client"})
        QVERIFY(
            QDBusConnection::connectToBus(FBus->Address, QString::fromLatin1(name)).isConnected());
}

void TestMpris::cleanupTestCase() {
    for (const char* name : {"service", "second", "client"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    FBus.reset();
}

// The first player takes the plain name; a second one, while the first holds
// it, takes the name with its process id. Each gives its name back.
void TestMpris::busNames() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    QCOMPARE(f.Service.BusName(), Name);
    const QString second =
        Name + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    {
        TMprisService other(&f.Transport, QDBusConnection(QStringLiteral("second")));
        QTRY_COMPARE(other.BusName(), second);
        QVERIFY(Client().interface()->isServiceRegistered(second));
        QCOMPARE(Client().interface()->serviceOwner(Name).value(),
                 QDBusConnection(QStringLiteral("service")).baseService());
    }
    QTRY_VERIFY(!Client().interface()->isServiceRegistered(second).value());
    QVERIFY(Client().interface()->isServiceRegistered(Name));
}

// No bus: the window runs as without the service.
void TestMpris::withoutBus() {
    TPlaybackFixture f;
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    {
        TFormTransport transport(f.Form);
        TMprisService service(&transport, none);
        QVERIFY(!f.Form->OnPolled);
        QVERIFY(!f.Form->OnSeeked);
        f.Wave("a.wav", 500);
        f.ListFolder();
        f.Select(0);
        f.DblClick();
        f.Tick();
        QCOMPARE(int(f.Mode()), int(mpPlaying));
        QVERIFY(service.BusName().isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    QVERIFY(f.Boxes.isEmpty());
}

void TestMpris::fixedProperties_data() {
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("Identity") << Root << "Identity" << QVariant(QStringLiteral("Sonello"));
    QTest::newRow("DesktopEntry") << Root << "DesktopEntry"
                                  << QVariant(QStringLiteral("org.sonello.Sonello"));
    QTest::newRow("CanQuit") << Root << "CanQuit" << QVariant(true);
    QTest::newRow("CanRaise") << Root << "CanRaise" << QVariant(true);
    QTest::newRow("HasTrackList") << Root << "HasTrackList" << QVariant(false);
    QTest::newRow("SupportedUriSchemes")
        << Root << "SupportedUriSchemes" << QVariant(QStringList());
    QTest::newRow("SupportedMimeTypes") << Root << "SupportedMimeTypes" << QVariant(QStringList());
    QTest::newRow("Rate") << Player << "Rate" << QVariant(1.0);
    QTest::newRow("MinimumRate") << Player << "MinimumRate" << QVariant(1.0);
    QTest::newRow("MaximumRate") << Player << "MaximumRate" << QVariant(1.0);
    QTest::newRow("Volume") << Player << "Volume" << QVariant(1.0);
    QTest::newRow("CanControl") << Player << "CanControl" << QVariant(true);
}

void TestMpris::fixedProperties() {
    QFETCH(QString, interface);
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    QCOMPARE(Get(interface, property), value);
}

void TestMpris::stateFollowsTheWindow_data() {
    QTest::addColumn<int>("scene");
    QTest::addColumn<int>("entry"); // selected or played
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("canPlay");
    QTest::addColumn<bool>("canPause");
    QTest::addColumn<bool>("canGoOn"); // next and previous
    QTest::addColumn<bool>("canSeek");
    QTest::addColumn<bool>("track");
    QTest::newRow("nothing open or selected")
        << int(stNothing) << -1 << "Stopped" << false << false << false << false << false;
    QTest::newRow("entry selected")
        << int(stSelected) << 1 << "Stopped" << true << false << false << false << false;
    QTest::newRow("playing") << int(stPlaying) << 0 << "Playing" << true << true << true << true
                             << true;
    // Pause whenever a file is open, also while paused or stopped, when the
    // window's pause button is hidden (and still enabled).
    QTest::newRow("paused") << int(stPaused) << 1 << "Paused" << true << true << true << true
                            << true;
    QTest::newRow("stopped") << int(stStopped) << 1 << "Stopped" << true << true << true << true
                             << true;
    QTest::newRow("alone in its queue")
        << int(stAlone) << 0 << "Playing" << true << true << false << true << true;
    QTest::newRow("failed to open")
        << int(stFailed) << 1 << "Stopped" << true << false << true << false << false;
}

// Each property as a panel reads it, and each Can* as the window's own
// control shows it (pause: its button, enabled while a file is open and
// usable, shown or not).
void TestMpris::stateFollowsTheWindow() {
    QFETCH(int, scene);
    QFETCH(int, entry);
    QFETCH(QString, status);
    QFETCH(bool, canPlay);
    QFETCH(bool, canPause);
    QFETCH(bool, canGoOn);
    QFETCH(bool, canSeek);
    QFETCH(bool, track);
    TMprisFixture f(QStringLiteral("service"), scene == stAlone ? 1 : 3);
    QVERIFY(f.Named);
    if (scene == stFailed)
        f.Junk("b zwei.wav"); // the entry it plays
    f.Reach(scene, entry);
    if (scene == stFailed)
        QCOMPARE(f.BoxTexts().value(0), OpenErrorText);
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), status);
    const struct {
        const char* Name;
        bool Expected;
        bool Window;
    } cans[] = {
        {"CanPlay", canPlay, f.Form->PlayBtn->isEnabled()},
        {"CanPause", canPause, f.Form->PauseBtn->isEnabled()},
        {"CanGoNext", canGoOn, f.Form->NextBtn->isEnabled()},
        {"CanGoPrevious", canGoOn, f.Form->PreviousBtn->isEnabled()},
    };
    for (const auto& can : cans) {
        QCOMPARE(Get(Player, QString::fromLatin1(can.Name)).toBool(), can.Expected);
        QCOMPARE(can.Window, can.Expected);
    }
    QCOMPARE(Get(Player, "CanSeek").toBool(), canSeek);
    const QVariantMap metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.contains("mpris:trackid"), track);
    QCOMPARE(metadata.isEmpty(), !track);
    QCOMPARE(Get(Player, "Position").toLongLong(), track ? qlonglong(CurPosition) * 1000 : 0);
}

// Title and address of the file in the player, its length in µs, and a
// track id that changes with the file and only with it.
void TestMpris::metadataDescribesTheOpenFile() {
    TMprisFixture f(QStringLiteral("service"), 0);
    QVERIFY(f.Named);
    const QByteArray odd = f.Wave("Gr\xfc\xdf"
                                  "e.Mix 1.wav",
                                  1500);
    const QByteArray plain = f.Wave("Zweites Lied.wav", 700);
    f.ListFolder();
    f.PlayEntry(0);
    QVariantMap metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), FileNameText("Gr\xfc\xdf"
                                                                    "e.Mix 1"));
    const QString url = metadata.value("xesam:url").toString();
    QVERIFY2(url.startsWith("file:///"), qPrintable(url));
    QCOMPARE(QByteArray::fromPercentEncoding(url.mid(7).toLatin1()), odd);
    QCOMPARE(metadata.value("mpris:length").toLongLong(), 1500000LL);
    const auto first = metadata.value("mpris:trackid").value<QDBusObjectPath>();
    QVERIFY(!first.path().isEmpty());

    // Stopped, the file stays the track.
    f.Stop();
    metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>(), first);

    f.Next();
    f.Tick();
    metadata = ToMap(Get(Player, "Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Zweites Lied"));
    QCOMPARE(
        QByteArray::fromPercentEncoding(metadata.value("xesam:url").toString().mid(7).toLatin1()),
        plain);
    QCOMPARE(metadata.value("mpris:length").toLongLong(), 700000LL);
    QVERIFY(metadata.value("mpris:trackid").value<QDBusObjectPath>() != first);
}

void TestMpris::commandsRunTheHandlers_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("refresh"); // the handler asked for the icon pass
    QTest::addColumn<QString>("caption");
    const QString eins = QStringLiteral("a eins - Sonello");
    const QString zwei = QStringLiteral("b zwei - Sonello");
    const QString drei = QStringLiteral("c drei - Sonello");
    const QString bare = QStringLiteral("Sonello");
    // Commands the window takes in that state.
    QTest::newRow("Play: the run's first queue")
        << int(stSelected) << "Play" << int(mpPlaying) << 1 << true << zwei;
    QTest::newRow("Play while paused")
        << int(stPaused) << "Play" << int(mpPlaying) << 0 << false << eins;
    QTest::newRow("Pause while playing")
        << int(stPlaying) << "Pause" << int(mpPaused) << 0 << false << eins;
    QTest::newRow("PlayPause while playing")
        << int(stPlaying) << "PlayPause" << int(mpPaused) << 0 << false << eins;
    QTest::newRow("PlayPause while paused")
        << int(stPaused) << "PlayPause" << int(mpPlaying) << 0 << false << eins;
    QTest::newRow("PlayPause with an entry selected")
        << int(stSelected) << "PlayPause" << int(mpPlaying) << 1 << true << zwei;
    QTest::newRow("Stop while playing")
        << int(stPlaying) << "Stop" << int(mpStopped) << 0 << true << bare;
    QTest::newRow("Next") << int(stPlaying) << "Next" << int(mpPlaying) << 1 << true << zwei;
    QTest::newRow("Previous wraps")
        << int(stPlaying) << "Previous" << int(mpPlaying) << 2 << true << drei;
    // Commands whose button or menu item is disabled: nothing happens.
    QTest::newRow("Play while playing")
        << int(stPlaying) << "Play" << int(mpPlaying) << 0 << false << eins;
    QTest::newRow("Pause while stopped")
        << int(stStopped) << "Pause" << int(mpStopped) << 0 << false << bare;
    QTest::newRow("Stop while stopped")
        << int(stStopped) << "Stop" << int(mpStopped) << 0 << false << bare;
    QTest::newRow("Next alone in the queue")
        << int(stAlone) << "Next" << int(mpPlaying) << 0 << false << eins;
    QTest::newRow("Previous without a queue")
        << int(stSelected) << "Previous" << int(mpNotReady) << 0 << false << bare;
}

void TestMpris::commandsRunTheHandlers() {
    QFETCH(int, start);
    QFETCH(QString, method);
    QFETCH(int, mode);
    QFETCH(int, index);
    QFETCH(bool, refresh);
    QFETCH(QString, caption);
    TMprisFixture f(QStringLiteral("service"), start == stAlone ? 1 : 3);
    QVERIFY(f.Named);
    // The second entry selected; the first played.
    f.Reach(start, start == stSelected ? 1 : 0);
    RefreshIcons = false;
    const QDBusMessage reply = Call(Player, method);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    Settle();
    QCOMPARE(int(f.Mode()), mode);
    QCOMPARE(QueueIndex, index);
    QCOMPARE(RefreshIcons, refresh);
    QCOMPARE(f.Form->windowTitle(), caption);
    QVERIFY(f.Boxes.isEmpty());
}

// While a modal box is open, or while a mouse button is held on the
// position bar, the window takes no click; the panel's commands wait for
// nothing and do nothing either.
void TestMpris::noCommandUnderABoxOrAHeldButton() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    f.PlayEntry(0);

    QDialog box(f.Form);
    box.setModal(true);
    box.show();
    QTRY_VERIFY(QApplication::activeModalWidget());
    Call(Player, "Next");
    Settle();
    QCOMPARE(QueueIndex, 0);
    box.close();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    const QPoint onBar(100, 5);
    QTest::mousePress(f.Form->TrackBar, Qt::LeftButton, {}, onBar);
    QCOMPARE(int(f.Mode()), int(mpPaused)); // the press paused it, as always
    Call(Player, "Next");
    Call(Player, "PlayPause");
    Settle();
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(int(f.Mode()), int(mpPaused));
    QTest::mouseRelease(f.Form->TrackBar, Qt::LeftButton, {}, onBar);
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QVERIFY(f.Form->Timer->Enabled());

    Call(Player, "Next");
    QTRY_COMPARE(QueueIndex, 1);
}

// The handlers report as after a click: their own boxes, and the default
// error box for what escapes them.
void TestMpris::handlerFailuresShowTheirBoxes() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    f.Junk("b zwei.wav");
    f.PlayEntry(0);
    Call(Player, "Next");
    QTRY_COMPARE(f.BoxTexts(), QStringList({OpenErrorText, PlayErrorText}));
    QCOMPARE(QueueIndex, 1);

    // The file closes after the poll saw it playing: Stop is still enabled,
    // and the player's error reaches the default box.
    f.Boxes.clear();
    f.PlayEntry(2);
    f.Form->MediaPlayer->Close();
    Call(Player, "Stop");
    QTRY_COMPARE(f.BoxTexts(), QStringList({NotOpenText}));
    QCOMPARE(f.Boxes.value(0).Caption, Application::Title());
}

void TestMpris::seekGoesTheBarsWay_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("method");
    QTest::addColumn<qlonglong>("argument"); // µs: an offset, or a place
    QTest::addColumn<bool>("sameTrack");     // SetPosition names the current track
    QTest::addColumn<int>("target");         // ms, for Seek from 0; -1: nothing happens
    QTest::addColumn<int>("mode");
    // A paused file is stopped at its new place (the bar's rule), a playing
    // one plays on from there.
    QTest::newRow("Seek forward, paused")
        << int(stPaused) << "Seek" << 700000LL << true << 700 << int(mpStopped);
    QTest::newRow("Seek forward, playing")
        << int(stPlaying) << "Seek" << 700000LL << true << 700 << int(mpPlaying);
    QTest::newRow("Seek before the start")
        << int(stPaused) << "Seek" << -5000000LL << true << 0 << int(mpStopped);
    QTest::newRow("Seek past the end")
        << int(stPaused) << "Seek" << 60000000LL << true << ToneMs << int(mpStopped);
    QTest::newRow("Seek, stopped")
        << int(stStopped) << "Seek" << 300000LL << true << 300 << int(mpStopped);
    QTest::newRow("SetPosition, paused")
        << int(stPaused) << "SetPosition" << 1500000LL << true << 1500 << int(mpStopped);
    QTest::newRow("SetPosition, playing")
        << int(stPlaying) << "SetPosition" << 1200000LL << true << 1200 << int(mpPlaying);
    QTest::newRow("SetPosition of another track")
        << int(stPaused) << "SetPosition" << 1500000LL << false << -1 << int(mpPaused);
    QTest::newRow("SetPosition past the end")
        << int(stPaused) << "SetPosition" << ToneMs * 1000LL + 1 << true << -1 << int(mpPaused);
    QTest::newRow("SetPosition before the start")
        << int(stPaused) << "SetPosition" << -1LL << true << -1 << int(mpPaused);
    QTest::newRow("Seek with no file open")
        << int(stSelected) << "Seek" << 300000LL << true << -1 << int(mpNotReady);
}

void TestMpris::seekGoesTheBarsWay() {
    QFETCH(int, start);
    QFETCH(QString, method);
    QFETCH(qlonglong, argument);
    QFETCH(bool, sameTrack);
    QFETCH(int, target);
    QFETCH(int, mode);
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    TListener listener;
    QVERIFY(listener.Listen());
    f.Reach(start, 0);
    // Hold the place the poll saw at the start.
    if (start == stPlaying) {
        f.Form->MediaPlayer->SetPosition(0);
        f.Form->MediaPlayer->Play();
        CurPosition = 0;
    }
    const int before = f.Position();
    // A seek counts from the place the poll last saw.
    if (target >= 0 && method == "Seek")
        target = int(qBound(0LL, CurPosition + argument / 1000, qlonglong(ToneMs)));
    const QDBusObjectPath track =
        sameTrack ? ToMap(Get(Player, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>()
                  : QDBusObjectPath(QStringLiteral("/org/sonello/Sonello/Track/99"));
    const QVariantList args = method == "Seek" ? QVariantList{argument}
                                               : QVariantList{QVariant::fromValue(track), argument};
    // The state right after the seek, before the poll that it switches on
    // runs again.
    struct {
        bool Seen = false;
        int Mode = -1;
        int Position = -1;
        int Cur = -1;
        bool Polling = false;
    } after;
    const std::function<void()> announce = f.Form->OnSeeked;
    f.Form->OnSeeked = [&] {
        after = {true, int(f.Mode()), f.Position(), CurPosition, f.Form->Timer->Enabled()};
        announce();
    };
    QCOMPARE(Call(Player, method, args).type(), QDBusMessage::ReplyMessage);
    if (target < 0) {
        Settle();
        QCOMPARE(int(f.Mode()), mode);
        QCOMPARE(f.Position(), before);
        QVERIFY(!after.Seen);
        QVERIFY(listener.Seeks.isEmpty());
        return;
    }
    QTRY_VERIFY(after.Seen);
    QCOMPARE(after.Mode, mode);
    QCOMPARE(after.Cur, target);
    if (mode == mpStopped)
        QCOMPARE(after.Position, target);
    else
        QVERIFY2(after.Position >= target, qPrintable(QString::number(after.Position)));
    QVERIFY(after.Polling);
    QTRY_COMPARE(listener.Seeks, QList<qlonglong>({qlonglong(target) * 1000}));
    // At the end the poll applies the play mode.
    if (target == ToneMs)
        QTRY_COMPARE(QueueIndex, 1);
}

// A seek with the bar is a seek a panel has to hear of as well.
void TestMpris::barSeeksAreAnnounced() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    TListener listener;
    QVERIFY(listener.Listen());
    f.PauseEntry(0);
    const QPoint at(f.UsableWidth() / 2 + 6, 5);
    QTest::mousePress(f.Form->TrackBar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(f.Form->TrackBar, Qt::LeftButton, {}, at);
    QVERIFY(CurPosition > ToneMs / 2 - 100 && CurPosition < ToneMs / 2 + 100);
    QTRY_COMPARE(listener.Seeks, QList<qlonglong>({qlonglong(CurPosition) * 1000}));
}

// Status, track, play mode and the Can* are announced when they change, once
// each, and only then: polls that change nothing announce nothing, and the
// moving position is never announced.
void TestMpris::changesAreAnnouncedOnce() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    f.SelectOnly(-1);
    TListener listener;
    QVERIFY(listener.Listen());

    f.PlayEntry(0);
    QTRY_COMPARE(listener.Changes.size(), 1);
    QVariantMap changed = listener.Changes.takeFirst();
    QCOMPARE(changed.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
    for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        QCOMPARE(changed.value(can).toBool(), true);
    const QVariantMap metadata = ToMap(changed.value("Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("a eins"));
    QVERIFY(!changed.contains("Position"));
    QVERIFY(!changed.contains("LoopStatus"));

    // Many polls while the position moves: nothing. The pause that follows
    // is the very next announcement, and all of it: the status (the file
    // can still be paused).
    for (int i = 0; i < 200; ++i)
        f.Tick();
    f.Form->PauseBtnClick(f.Form->PauseBtn);
    f.Tick();
    f.Tick();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(),
             QVariantMap({{"PlaybackStatus", QStringLiteral("Paused")}}));

    // The play mode, by the handlers of the menu items.
    f.Form->PlayModeThisBtnClick(f.Form->PlayModeRepeatItem);
    f.Tick();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(), QVariantMap({{"LoopStatus", QStringLiteral("Track")}}));
    f.Form->PlayModeRepeatAllBtnClick(f.Form->PlayModeRandomItem);
    f.Tick();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(),
             QVariantMap({{"LoopStatus", QStringLiteral("Playlist")}, {"Shuffle", true}}));

    // Another track.
    f.Form->PlayModeRandomBtnClick(f.Form->PlayModeDefaultItem);
    f.Next();
    f.Tick();
    QTRY_COMPARE(listener.Changes.size(), 1);
    changed = listener.Changes.takeFirst();
    QCOMPARE(changed.value("Shuffle"), QVariant(false));
    QCOMPARE(changed.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
    QCOMPARE(ToMap(changed.value("Metadata")).value("xesam:title").toString(),
             QStringLiteral("b zwei"));
    QCOMPARE(changed.size(), 3);

    // A stop keeps the track: only the status.
    f.Stop();
    QTRY_COMPARE(listener.Changes.size(), 1);
    QCOMPARE(listener.Changes.takeFirst(),
             QVariantMap({{"PlaybackStatus", QStringLiteral("Stopped")}}));
}

void TestMpris::playModes_data() {
    QTest::addColumn<QString>("from"); // the mode's menu item, by its handler
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown"); // the indicator shown afterwards
    QTest::addColumn<QString>("loop");
    QTest::newRow("None") << "Default"
                          << "LoopStatus" << QVariant("None") << "This"
                          << "None";
    QTest::newRow("Track") << "Default"
                           << "LoopStatus" << QVariant("Track") << "Repeat"
                           << "Track";
    QTest::newRow("Playlist after This") << "This"
                                         << "LoopStatus" << QVariant("Playlist") << "RepeatAll"
                                         << "Playlist";
    QTest::newRow("Playlist keeps Default") << "Default"
                                            << "LoopStatus" << QVariant("Playlist") << "Default"
                                            << "Playlist";
    QTest::newRow("Playlist keeps Random") << "Random"
                                           << "LoopStatus" << QVariant("Playlist") << "Random"
                                           << "Playlist";
    QTest::newRow("unknown loop status") << "Repeat"
                                         << "LoopStatus" << QVariant("Alles") << "Repeat"
                                         << "Track";
    QTest::newRow("Shuffle on") << "This"
                                << "Shuffle" << QVariant(true) << "Random"
                                << "Playlist";
    QTest::newRow("Shuffle off") << "Random"
                                 << "Shuffle" << QVariant(false) << "Default"
                                 << "Playlist";
    QTest::newRow("Shuffle off keeps Repeat") << "Repeat"
                                              << "Shuffle" << QVariant(false) << "Repeat"
                                              << "Track";
}

// The panel's loop and shuffle switches select the play modes through the
// handlers of the mode menu.
void TestMpris::playModes() {
    QFETCH(QString, from);
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QFETCH(QString, loop);
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    TForm1* w = f.Form;
    const QHash<QString, TSpeedButton*> indicators = {
        {"Default", w->PlayModeDefaultBtn}, {"This", w->PlayModeThisBtn},
        {"Repeat", w->PlayModeRepeatBtn},   {"RepeatAll", w->PlayModeRepeatAllBtn},
        {"Random", w->PlayModeRandomBtn},
    };
    const QHash<QString, QAction*> items = {
        {"Default", w->PlayModeDefaultItem}, {"This", w->PlayModeThisItem},
        {"Repeat", w->PlayModeRepeatItem},   {"RepeatAll", w->PlayModeRepeatAllItem},
        {"Random", w->PlayModeRandomItem},
    };
    items[from]->trigger();
    QVERIFY(!indicators[from]->isHidden());
    QVERIFY(Set(Player, property, value));
    Settle();
    QTRY_VERIFY(!indicators[shown]->isHidden());
    for (auto i = indicators.begin(); i != indicators.end(); ++i)
        QCOMPARE(i.value()->isHidden(), i.key() != shown);
    QVERIFY(items[shown]->isChecked());
    QCOMPARE(Get(Player, "LoopStatus").toString(), loop);
    QCOMPARE(Get(Player, "Shuffle").toBool(), shown == "Random");
}

// The program opens no file that it is given.
void TestMpris::openUriIsRefused() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    f.SelectOnly(0);
    const QDBusMessage reply = Call(Player, "OpenUri", {QString::fromUtf8("file://" + f.Files[1])});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    Settle();
    QCOMPARE(int(f.Mode()), int(mpNotReady));
    QVERIFY(PlayQueue->isEmpty());
    QVERIFY(Set(Player, "MinimumRate", 0.5) == false);
}

void TestMpris::naturalEndsAnnounceOnlyRealStops_data() {
    QTest::addColumn<QString>("mode"); // the mode's menu item
    QTest::addColumn<int>("entry");    // played
    QTest::addColumn<bool>("damaged"); // the entry after it is no sound
    QTest::addColumn<QStringList>("statuses"); // announced at the end
    QTest::addColumn<int>("index");            // what plays then; -1: another entry
    // The end-of-track step plays on in the same poll: no stop to announce.
    QTest::newRow("Default") << "Default" << 0 << false << QStringList() << 1;
    QTest::newRow("RepeatAll, the last entry") << "RepeatAll" << 2 << false << QStringList() << 0;
    QTest::newRow("Random") << "Random" << 0 << false << QStringList() << -1;
    QTest::newRow("Repeat") << "Repeat" << 1 << false << QStringList() << 1;
    // The player really stops.
    QTest::newRow("This") << "This" << 1 << false << QStringList{"Stopped"} << 1;
    QTest::newRow("Default, the next entry damaged")
        << "Default" << 0 << true << QStringList{"Stopped"} << 1;
}

// What a panel hears when a track ends by itself: a stop only when the
// player stops.
void TestMpris::naturalEndsAnnounceOnlyRealStops() {
    QFETCH(QString, mode);
    QFETCH(int, entry);
    QFETCH(bool, damaged);
    QFETCH(QStringList, statuses);
    QFETCH(int, index);
    TMprisFixture f(QStringLiteral("service"), 3, 100);
    QVERIFY(f.Named);
    if (damaged)
        f.Junk("b zwei.wav");
    const QHash<QString, QAction*> items = {
        {"Default", f.Form->PlayModeDefaultItem}, {"This", f.Form->PlayModeThisItem},
        {"Repeat", f.Form->PlayModeRepeatItem},   {"RepeatAll", f.Form->PlayModeRepeatAllItem},
        {"Random", f.Form->PlayModeRandomItem},
    };
    items[mode]->trigger();
    TListener listener;
    QVERIFY(listener.Listen());
    f.PlayEntry(entry);
    QTRY_VERIFY(!listener.Changes.isEmpty());
    QCOMPARE(Get(Player, "PlaybackStatus").toString(), QStringLiteral("Playing"));
    listener.Changes.clear();
    const auto trackId = [] {
        return ToMap(Get(Player, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>();
    };
    const QDBusObjectPath track = trackId();
    QVERIFY(!track.path().isEmpty());

    // Polls until one has taken the end (its step asks for the icon pass),
    // and a few more.
    bool ended = false;
    const QDeadlineTimer deadline(10000);
    while (!ended && !deadline.hasExpired()) {
        RefreshIcons = false;
        f.Tick();
        ended = RefreshIcons;
        QTest::qWait(1);
    }
    QVERIFY(ended);
    for (int i = 0; i < 3; ++i) {
        f.Tick();
        QTest::qWait(1);
    }
    Get(Player, "Rate"); // the announcements sent before have arrived
    QCoreApplication::processEvents();
    QStringList heard;
    for (const QVariantMap& changed : listener.Changes)
        if (changed.contains("PlaybackStatus"))
            heard << changed.value("PlaybackStatus").toString();
    QCOMPARE(heard, statuses);
    QCOMPARE(Get(Player, "PlaybackStatus").toString(),
             statuses.isEmpty() ? QStringLiteral("Playing") : statuses.last());
    if (index >= 0)
        QCOMPARE(QueueIndex, index);
    else
        QVERIFY(QueueIndex != entry);
    // A new track when another entry plays; the same file again is none.
    const bool same = index == entry;
    QCOMPARE(trackId() == track, same);
    QCOMPARE(f.BoxTexts(), damaged ? QStringList({OpenErrorText, PlayErrorText}) : QStringList());
}

// The panel's volume is the player's, for the files that follow too, and is
// taken also while the window takes no clicks; the window shows nothing of it.
void TestMpris::volumeGoesToThePlayer() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    TListener listener;
    QVERIFY(listener.Listen());
    f.PlayEntry(0);
    QTRY_VERIFY(!listener.Changes.isEmpty());
    listener.Changes.clear();

    QDialog box(f.Form);
    box.setModal(true);
    box.show();
    QTRY_VERIFY(QApplication::activeModalWidget());
    QVERIFY(Set(Player, "Volume", 0.3));
    QCOMPARE(f.Form->MediaPlayer->Volume(), 0.3);
    QTRY_COMPARE(listener.Changes, QList<QVariantMap>({{{"Volume", 0.3}}}));
    box.close();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    f.Next();
    f.Tick();
    QCOMPARE(QueueIndex, 1);
    QCOMPARE(Get(Player, "Volume"), QVariant(0.3));
    QVERIFY(Set(Player, "Volume", -1.0));
    QCOMPARE(f.Form->MediaPlayer->Volume(), 0.0);
    QCOMPARE(Get(Player, "Volume"), QVariant(0.0));
}

void TestMpris::raiseAndQuit() {
    TMprisFixture f(QStringLiteral("service"));
    QVERIFY(f.Named);
    f.Form->showMinimized();
    QTRY_VERIFY(f.Form->isMinimized());
    Call(Root, "Raise");
    QTRY_VERIFY(!f.Form->isMinimized());
    QVERIFY(f.Form->isVisible());

    // Quit closes the window as its menu item does.
    StopLoading = false;
    Call(Root, "Quit");
    QTRY_VERIFY(!f.Form->isVisible());
    QVERIFY(StopLoading);
}

QTEST_MAIN(TestMpris)
#include "test_mpris_window.moc"

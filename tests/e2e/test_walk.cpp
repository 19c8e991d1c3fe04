// The real program on a desktop of the test's own, walked through as a user
// and a panel do: a folder of short files in every format the player takes
// (WAV at 16 to 96 kHz, mono and stereo, 8, 16 and 24 bits and float, MP3 at
// a constant and a variable bitrate, MIDI, an ADPCM wave) and a damaged one
// at its end, played in turn; pause, play, seek, next and previous from the
// panel and the keyboard; every play mode, switched also close to the ends
// of tracks; folder changes while the loader still takes sizes and lengths,
// also while a file plays; and the end while a file plays.
// What it checks is what the user sees: every file follows the one before
// it, the error boxes come for the damaged file, the program ends by itself
// with exit code 0. Built with a sanitizer, the program's exit code is the
// sanitizer's verdict over everything its threads did on the way
// (scripts/tsan.sh runs it so).

#include "MediaFixture.h"
#include "Session.h"
#include "ToneRuns.h"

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

namespace {

const QString Name = QStringLiteral("org.mpris.MediaPlayer2.sonello");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString OpenBox = QStringLiteral("^Fehler beim Öffnen der Datei$");
const QString PlayBox = QStringLiteral("^Fehler beim Wiedergeben der Datei$");

// The mixed folder's files in list order; the first is long enough for a
// pause, a seek and a repeat inside it. The damaged file is the last.
const QStringList Mixed = {
    QStringLiteral("01 cd stereo"),    QStringLiteral("02 16k mono"),
    QStringLiteral("03 22k 8 bit"),    QStringLiteral("04 48k 24 bit"),
    QStringLiteral("05 96k float"),    QStringLiteral("06 mp3 konstant"),
    QStringLiteral("07 mp3 variabel"), QStringLiteral("08 midi"),
    QStringLiteral("09 adpcm"),        QStringLiteral("10 kaputt"),
};
// Files in the other folder: enough that its loader still runs when the
// tree moves on.
constexpr int Many = 200;

} // namespace

class TestWalk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Each step goes on from where the one before left the program: after a
    // failure the rest would only wait for what cannot come.
    void init() {
        if (FBroken)
            QSKIP("an earlier step of the walk failed");
    }
    void cleanup() { FBroken = FBroken || QTest::currentTestFailed(); }
    void playsTheMixedFolderInTurn();
    void panelAndKeysDriveThePlayer();
    void everyPlayMode();
    void foldersChangeWhileTheLoaderRuns();
    void endsWhilePlaying();

public slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface != Player)
            return;
        if (changed.contains(QStringLiteral("PlaybackStatus")))
            FStatuses << changed.value(QStringLiteral("PlaybackStatus")).toString();
        if (changed.contains(QStringLiteral("Metadata"))) {
            QVariantMap metadata;
            changed.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
            const QString title = metadata.value(QStringLiteral("xesam:title")).toString();
            if (!title.isEmpty() && (FTitles.isEmpty() || FTitles.last() != title))
                FTitles << title;
        }
    }

private:
    // The two folders' parent, beside the session's runtime files.
    QString Music() const { return FDir->path() + QStringLiteral("/musik"); }
    bool WriteFiles();
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000);
    bool Keys(const QStringList& keys, int delayMs = 100);
    bool Click(int x, int y);
    QDBusMessage Call(const QString& interface, const QString& method,
                      const QVariantList& args = {});
    QVariant Get(const QString& property);
    qint64 PositionMs();
    // A new title announced after the titles counted in seen, or a damaged
    // file's boxes, answered with OK, and then the list's first entry
    // played; false when neither comes in time.
    bool NextTitleOrBoxes(qsizetype seen);
    // Whether the statuses announced from mark on hold a start of playback
    // and, when stopped is set, a stop after it.
    bool PlayedFrom(qsizetype mark, bool stopped = false) const;
    bool AnswerBoxes();
    bool Box(const QString& title);
    QString Diagnosis();

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSession> FSession;
    QProcess FProgram;
    QString FWindow;
    int FWidth = 0;
    int FHeight = 0;
    QStringList FStatuses; // every playback status announced, in turn
    QStringList FTitles; // every track announced, in turn
    QStringList FSteps;  // what the walk did, for a failure's account
    bool FBroken = false;
};

bool TestWalk::WriteFiles() {
    using Fixtures::WriteFile;
    const QString mixed = Music() + QStringLiteral("/gemischt/");
    const QString many = Music() + QStringLiteral("/viele/");
    if (!QDir().mkpath(mixed) || !QDir().mkpath(many))
        return false;
    auto at = [&](int i, const char* suffix) {
        return QFile::encodeName(mixed + Mixed[i] + QLatin1String(suffix));
    };
    const TToneWave waves[] = {
        {44100, 2, 16, 4000, 440}, {16000, 1, 16, 1200, 550}, {22050, 1, 8, 500, 660},
        {48000, 2, 24, 500, 770},  {96000, 2, 32, 500, 880},
    };
    for (int i = 0; i < 5; ++i)
        if (!WriteFile(at(i, ".wav"), ToneWaveBytes(waves[i])))
            return false;
    const QByteArray source = FDir->path().toUtf8() + "/quelle.wav";
    if (!WriteFile(source, ToneWaveBytes(TToneWave{44100, 2, 16, 600, 990})) ||
        !Fixtures::Lame({QStringLiteral("-b"), QStringLiteral("128")}, source, at(5, ".mp3")) ||
        !Fixtures::Lame({QStringLiteral("-V"), QStringLiteral("4")}, source, at(6, ".mp3")))
        return false;
    using Fixtures::TMidiEvent;
    const QByteArray midi = Fixtures::Smf(
        0, 480,
        {Fixtures::Track({{0, Fixtures::Tempo(500000)}, {0, Fixtures::Note(60)},
                          {480, Fixtures::NoteOff(60)}, {0, Fixtures::Note(64)},
                          {240, Fixtures::NoteOff(64)}, {0, Fixtures::EndOfTrack()}})});
    if (!WriteFile(at(7, ".mid"), midi))
        return false;
    const QString tone8000 = FDir->path() + QStringLiteral("/quelle8000.wav");
    if (!Fixtures::Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                        QStringLiteral("16"), tone8000, QStringLiteral("synth"),
                        QStringLiteral("0.6"), QStringLiteral("sine"), QStringLiteral("440")}) ||
        !Fixtures::Sox({tone8000, QStringLiteral("-e"), QStringLiteral("ima-adpcm"),
                        QFile::decodeName(at(8, ".wav"))}))
        return false;
    if (!WriteFile(at(9, ".wav"), "RIFF kein Klang"))
        return false;
    const QByteArray small = ToneWaveBytes(TToneWave{22050, 1, 16, 300, 440});
    for (int i = 0; i < Many; ++i)
        if (!WriteFile(QFile::encodeName(many + QStringLiteral("%1 ton.wav").arg(i, 3, 10,
                                                                                  QLatin1Char('0'))),
                       small))
            return false;
    return true;
}

void TestWalk::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "pactl", "dbus-daemon", "lame",
                             "sox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/setup.sh installs it")
                                 .arg(QString::fromLatin1(tool))));
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/sonello-walk-XXXXXX"));
    QVERIFY(FDir->isValid());
    QVERIFY(WriteFiles());
    FSession = std::make_unique<TSession>(FDir->path());
    QVERIFY2(FSession->Error.isEmpty(), qPrintable(FSession->Error));
    QVERIFY(QDBusConnection::connectToBus(FSession->BusAddress(), QStringLiteral("panel"))
                .isConnected());
    QVERIFY(QDBusConnection(QStringLiteral("panel"))
                .connect(Name, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
    const QString fault = FSession->Check();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(FSession->StartProgram(FProgram, QStringLiteral(SONELLO_PROGRAM)));
    VERIFY_ELSE(WaitFor([this] { return FSession->FindMainWindow(&FWindow, &FWidth, &FHeight); }),
                Diagnosis());
}

void TestWalk::cleanupTestCase() {
    if (FProgram.state() != QProcess::NotRunning) {
        Call(Root, QStringLiteral("Quit"));
        TSession::WaitForEnd(FProgram, 30000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    FSession.reset();
    FDir.reset();
}

bool TestWalk::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return TSession::WaitFor(FProgram, condition, timeoutMs);
}

bool TestWalk::Keys(const QStringList& keys, int delayMs) {
    FSteps << keys.join(u' ');
    return FSession->Run(QStringLiteral("xdotool"),
                         QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                     QString::number(delayMs)} +
                             keys);
}

bool TestWalk::Click(int x, int y) {
    FSteps << QStringLiteral("click %1,%2").arg(x).arg(y);
    return FSession->Run(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow,
                          QString::number(x), QString::number(y), QStringLiteral("click"),
                          QStringLiteral("1")});
}

QDBusMessage TestWalk::Call(const QString& interface, const QString& method,
                            const QVariantList& args) {
    if (method != QStringLiteral("Get"))
        FSteps << method;
    QDBusMessage message = QDBusMessage::createMethodCall(Name, Path, interface, method);
    message.setArguments(args);
    return QDBusConnection(QStringLiteral("panel")).call(message, QDBus::Block, 20000);
}

QVariant TestWalk::Get(const QString& property) {
    const QDBusMessage reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {Player, property});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

qint64 TestWalk::PositionMs() {
    return Get(QStringLiteral("Position")).toLongLong() / 1000;
}

bool TestWalk::Box(const QString& title) {
    QString id;
    int width = 0, height = 0;
    return FSession->FindWindow(title, 1, &id, &width, &height);
}

// The open-error box, then the play-error box, each taken with Enter; then
// a click into the list's empty lower part. (Without a window manager no one
// gives the main window the keyboard back when a box closes.)
bool TestWalk::AnswerBoxes() {
    for (const QString& box : {OpenBox, PlayBox}) {
        // Found is not yet focused, nor even shown (the X server refuses
        // the focus to a window not yet on screen): a key sent at once
        // could go to the window below.
        FSteps << QStringLiteral("focus ") + box;
        const auto focused = [&] {
            QByteArray ids;
            FSession->Run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), box},
                          &ids);
            const QString id = QString::fromLatin1(ids.split('\n').value(0).trimmed());
            return !id.isEmpty() &&
                   FSession->Run(QStringLiteral("xdotool"),
                                 {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id},
                                 nullptr, 3000);
        };
        if (!WaitFor(focused, 30000) || !Keys({QStringLiteral("Return")}) ||
            !WaitFor([&] { return !Box(box); }, 30000))
            return false;
    }
    return Click(250 + 200, FHeight - 50 - 30);
}

bool TestWalk::NextTitleOrBoxes(qsizetype seen) {
    bool boxes = false;
    if (!WaitFor([&] { return FTitles.size() > seen || (boxes = Box(OpenBox)); }))
        return false;
    if (!boxes)
        return true;
    qInfo("the damaged file's boxes came after %s", qPrintable(FTitles.value(seen - 1)));
    // No file is open after them, so Next and Previous are off.
    if (!AnswerBoxes())
        return false;
    const qsizetype mark = FStatuses.size();
    return Keys({QStringLiteral("Home"), QStringLiteral("Return")}) &&
           WaitFor([&] { return PlayedFrom(mark); });
}

bool TestWalk::PlayedFrom(qsizetype mark, bool stopped) const {
    const qsizetype played = FStatuses.indexOf(QStringLiteral("Playing"), mark);
    return played >= 0 && (!stopped || FStatuses.indexOf(QStringLiteral("Stopped"), played) >= 0);
}

QString TestWalk::Diagnosis() {
    const QString text = QStringLiteral("titles: ") + FTitles.join(QStringLiteral(", ")) +
                         QStringLiteral("\nstatuses: ") + FStatuses.join(QStringLiteral(", ")) +
                         QStringLiteral("\nsteps: ") + FSteps.join(QStringLiteral(", ")) +
                         QStringLiteral("\nprogram running: ") + TSession::Running(FProgram) +
                         QStringLiteral("\nprogram output:\n") + FSession->ProgramOutput();
    return text + QStringLiteral("\nservers: ") + FSession->Check();
}

// Down the tree to the folder of many files, and up to the mixed folder
// beside it while the loader still works through the many; then the mixed
// folder's first entry with Enter. In Default mode every file follows the
// one before it up to the damaged one, whose two boxes stop the walk.
void TestWalk::playsTheMixedFolderInTurn() {
    auto settled = [this] {
        if (!Get(QStringLiteral("PlaybackStatus")).isValid())
            return false;
        QTest::qWait(700);
        return Get(QStringLiteral("PlaybackStatus")).isValid();
    };
    const int bottom = FHeight - 50 - 30;
    QVERIFY(Click(100, bottom));
    QVERIFY(Keys({QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("Down")}));
    VERIFY_ELSE(settled(), Diagnosis());
    const QStringList parts = QDir::cleanPath(Music()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts + QStringList{QStringLiteral("viele")}) {
        QVERIFY(Keys({QStringLiteral("Right")}));
        VERIFY_ELSE(settled(), Diagnosis());
        FSteps << part;
        QVERIFY(FSession->Run(QStringLiteral("xdotool"), {QStringLiteral("type"),
                                                          QStringLiteral("--delay"),
                                                          QStringLiteral("30"), part}));
        if (part != QStringLiteral("viele"))
            VERIFY_ELSE(settled(), Diagnosis());
    }
    // "gemischt" stands above "viele".
    QVERIFY(Keys({QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up")}, 150));
    VERIFY_ELSE(settled(), Diagnosis());
    QVERIFY(Click(250 + 200, bottom));
    QVERIFY(Keys({QStringLiteral("Home"), QStringLiteral("Return")}));
    VERIFY_ELSE(WaitFor([this] { return FTitles.contains(Mixed[8]); }), Diagnosis());
    VERIFY_ELSE(AnswerBoxes(), Diagnosis());
    VERIFY_ELSE(FTitles == Mixed.mid(0, 9), Diagnosis());
    VERIFY_ELSE(WaitFor([this] { return Get(QStringLiteral("PlaybackStatus")) == "Stopped"; }),
                Diagnosis());
}

// The first entry again; the panel pauses, plays on, seeks, skips forward
// and back; the keyboard stops and plays.
void TestWalk::panelAndKeysDriveThePlayer() {
    const auto status = [this](const char* wanted) {
        return WaitFor([&] { return Get(QStringLiteral("PlaybackStatus")) == wanted; });
    };
    FTitles.clear();
    QVERIFY(Click(250 + 200, FHeight - 50 - 30));
    QVERIFY(Keys({QStringLiteral("Home"), QStringLiteral("Return")}));
    VERIFY_ELSE(WaitFor([this] { return FTitles == QStringList{Mixed[0]}; }), Diagnosis());
    VERIFY_ELSE(status("Playing"), Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(status("Paused"), Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(status("Playing"), Diagnosis());
    // A second on, and back to the start.
    const qint64 before = PositionMs();
    QCOMPARE(Call(Player, QStringLiteral("Seek"), {qlonglong(1000000)}).type(),
             QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor([&] { return PositionMs() >= before + 900 || FTitles.size() > 1; }),
                Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Seek"), {qlonglong(-5000000)}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(Call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor([this] { return FTitles.contains(Mixed[1]); }), Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Previous")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor([this] { return FTitles.size() >= 3 && FTitles.last() == Mixed[0]; }),
                Diagnosis());
    QVERIFY(Keys({QStringLiteral("ctrl+s")}));
    VERIFY_ELSE(status("Stopped"), Diagnosis());
    QVERIFY(Keys({QStringLiteral("ctrl+Return")}));
    VERIFY_ELSE(status("Playing"), Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(status("Paused"), Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(status("Playing"), Diagnosis());
}

// Repeat plays the first entry again; RepeatAll goes on to the next; Random
// skips to others (the damaged one answered with its boxes); This stops at
// the end; modes switched quickly while short files end one after another
// leave the program playing.
void TestWalk::everyPlayMode() {
    QVERIFY(!FTitles.isEmpty() && FTitles.last() == Mixed[0]);
    QVERIFY(Keys({QStringLiteral("F10")}));
    qint64 furthest = 0;
    VERIFY_ELSE(WaitFor([&] {
                    const qint64 at = PositionMs();
                    furthest = qMax(furthest, at);
                    return furthest >= 2000 && at < furthest - 1000;
                }),
                Diagnosis());
    VERIFY_ELSE(FTitles.last() == Mixed[0], Diagnosis());
    qsizetype seen = FTitles.size();
    QVERIFY(Keys({QStringLiteral("F11")}));
    VERIFY_ELSE(WaitFor([&] { return FTitles.size() > seen; }), Diagnosis());
    VERIFY_ELSE(FTitles.last() == Mixed[1], Diagnosis());

    QVERIFY(Keys({QStringLiteral("F12")}));
    for (int i = 0; i < 3; ++i) {
        seen = FTitles.size();
        QVERIFY(Keys({QStringLiteral("alt+Right")}));
        VERIFY_ELSE(NextTitleOrBoxes(seen), Diagnosis());
    }
    // This: the second entry, played from the list, stops at its end.
    QVERIFY(Keys({QStringLiteral("ctrl+s")}));
    VERIFY_ELSE(WaitFor([this] { return Get(QStringLiteral("PlaybackStatus")) == "Stopped"; }),
                Diagnosis());
    QCOMPARE(Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                  {Player, QStringLiteral("LoopStatus"),
                   QVariant::fromValue(QDBusVariant(QStringLiteral("None")))})
                 .type(),
             QDBusMessage::ReplyMessage);
    const qsizetype mark = FStatuses.size();
    QVERIFY(Click(250 + 200, FHeight - 50 - 30));
    QVERIFY(Keys({QStringLiteral("Home"), QStringLiteral("Down"), QStringLiteral("Return")}));
    VERIFY_ELSE(WaitFor([&] { return PlayedFrom(mark, true); }), Diagnosis());
    VERIFY_ELSE(FTitles.last() == Mixed[1], Diagnosis());

    // Default from the second entry on, the modes switched to and fro
    // across the end of its track. (Not through Random: its pick at an end
    // could be any entry, the damaged one too.)
    QVERIFY(Keys({QStringLiteral("F9")}));
    seen = FTitles.size();
    QVERIFY(Keys({QStringLiteral("ctrl+Return")}));
    VERIFY_ELSE(WaitFor([this] { return Get(QStringLiteral("PlaybackStatus")) == "Playing"; }),
                Diagnosis());
    QVERIFY(Keys({QStringLiteral("F10"), QStringLiteral("F9"), QStringLiteral("F11"),
                  QStringLiteral("F9"), QStringLiteral("F10"), QStringLiteral("F9"),
                  QStringLiteral("F11"), QStringLiteral("F9")},
                 150));
    VERIFY_ELSE(WaitFor([&] { return FTitles.mid(seen).contains(Mixed[4]); }), Diagnosis());
    VERIFY_ELSE(Get(QStringLiteral("PlaybackStatus")) == "Playing", Diagnosis());
}

// While a file plays, the tree goes to the many files and back and to them
// again, each time before their loader is through; a Next meanwhile plays
// on in the queue of the mixed folder. Then one of the many plays. In Repeat
// mode: the queue does not run on by itself into the damaged file's boxes
// however slowly the walk goes.
void TestWalk::foldersChangeWhileTheLoaderRuns() {
    QVERIFY(Keys({QStringLiteral("F10")}));
    // The tree by Tab from the list: a click into the tree could hit any
    // node now that the temporary folder's neighbours are open in it.
    QVERIFY(Click(250 + 200, FHeight - 50 - 30));
    QVERIFY(Keys({QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Up"),
                  QStringLiteral("Down")},
                 150));
    const qsizetype seen = FTitles.size();
    QVERIFY(Keys({QStringLiteral("alt+Right")}));
    VERIFY_ELSE(NextTitleOrBoxes(seen), Diagnosis());
    QVERIFY(Click(250 + 200, FHeight - 50 - 30));
    QVERIFY(Keys({QStringLiteral("Home"), QStringLiteral("Return")}));
    VERIFY_ELSE(WaitFor([this] { return FTitles.last() == QStringLiteral("000 ton"); }),
                Diagnosis());
}

// Alt+F4 while a file plays: the program ends by itself, with exit code 0.
void TestWalk::endsWhilePlaying() {
    VERIFY_ELSE(WaitFor([this] { return Get(QStringLiteral("PlaybackStatus")) == "Playing"; }),
                Diagnosis());
    QVERIFY(Keys({QStringLiteral("alt+F4")}));
    const bool ended = TSession::WaitForEnd(FProgram, 60000);
    VERIFY_ELSE(ended, Diagnosis());
    VERIFY_ELSE(FProgram.exitStatus() == QProcess::NormalExit && FProgram.exitCode() == 0,
                Diagnosis());
}

QTEST_GUILESS_MAIN(TestWalk)
#include "test_walk.moc"

// The real program on a desktop of the test's own, heard through the sound
// server's null sink: a user goes through the folder tree to a folder of
// three tones and plays the first; the tones must follow each other in list
// order, each as long as it is, and a panel hears of no stop between them.
// Then a panel pauses, plays on and skips through MPRIS2, and the recording
// must show it; its volume is the volume of the program's stream.

#include "Session.h"
#include "Tones.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QList<int> Hertz = {440, 660, 880};
const QStringList Titles = {QStringLiteral("1 tief"), QStringLiteral("2 mitte"),
                            QStringLiteral("3 hoch")};
constexpr int ToneMs = 2000;
constexpr int ToleranceMs = 100;

const QString Name = QStringLiteral("org.mpris.MediaPlayer2.sonello");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The tone that follows hertz in the list, the first after the last.
int NextHertz(int hertz) {
    return Hertz[(Hertz.indexOf(hertz) + 1) % Hertz.size()];
}

QString Describe(const QList<Tones::TSegment>& segments) {
    QStringList parts;
    for (const Tones::TSegment& s : segments)
        parts << QStringLiteral("%1 Hz %2-%3 ms (%4 heard)")
                     .arg(s.Hertz)
                     .arg(qRound(s.StartMs))
                     .arg(qRound(s.EndMs))
                     .arg(qRound(s.SoundingMs));
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void followerFindsTones();
    void playsTheFolderFromTheTree();
    void panelPausesPlaysAndSkips();

public slots:
    // What the panel is told of the playback status.
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface == Player && changed.contains(QStringLiteral("PlaybackStatus")))
            FStatuses << changed.value(QStringLiteral("PlaybackStatus")).toString();
    }

private:
    // Polls condition every 50 ms while following the recording; false
    // after timeoutMs, or when the program has ended.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
    QList<Tones::TSegment> Heard();
    // The tones heard, silences left out.
    QList<Tones::TSegment> HeardTones();
    bool Xdo(const QStringList& args, QByteArray* out = nullptr);
    QString WindowTitle();
    bool Click(int x, int y);
    QDBusMessage Call(const QString& interface, const QString& method,
                      const QVariantList& args = {});
    QVariant Get(const QString& property, const QString& interface = Player);
    bool Set(const QString& property, const QVariant& value);
    // The volume of each of the sound server's streams from a program, in
    // percent as the server gives it (all channels).
    QList<int> StreamVolumes();
    QString Windows();
    QString Diagnosis();

    std::unique_ptr<QTemporaryDir> FDir;
    QString FFolder;
    std::unique_ptr<TSession> FSession;
    QProcess FProgram;
    QStringList FSent; // the panel's commands, with the recording's time
    QStringList FStatuses; // announced
    QString FWindow; // the main window's X id
    int FWidth = 0;
    int FHeight = 0;
    std::unique_ptr<Tones::TFollower> FFollower;
};

void TestSound::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "pactl", "pacat", "dbus-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/setup.sh installs it")
                                 .arg(QString::fromLatin1(tool))));
    FDir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sonello-e2e-XXXXXX"));
    QVERIFY(FDir->isValid());
    FFolder = FDir->path() + QStringLiteral("/toene");
    QVERIFY(QDir().mkpath(FFolder));
    for (int i = 0; i < Hertz.size(); ++i) {
        QFile file(FFolder + QLatin1Char('/') + Titles[i] + QStringLiteral(".wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Tones::SineWave(Hertz[i], ToneMs, TSession::Rate));
    }

    FSession = std::make_unique<TSession>(FDir->path());
    QVERIFY2(FSession->Error.isEmpty(), qPrintable(FSession->Error));
    QVERIFY(QDBusConnection::connectToBus(FSession->BusAddress(), QStringLiteral("panel"))
                .isConnected());
    QVERIFY(QDBusConnection(QStringLiteral("panel"))
                .connect(Name, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
    FFollower = std::make_unique<Tones::TFollower>(TSession::Rate, Hertz);
    QVERIFY2(FSession->StartRecording(), qPrintable(FSession->RecordingError()));

    // The servers answer now: a program that then cannot reach them is the
    // program's fault, not a server that went away.
    const QString fault = FSession->Check();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(FSession->StartProgram(FProgram, QStringLiteral(SONELLO_PROGRAM)));
}

void TestSound::cleanupTestCase() {
    if (FProgram.state() != QProcess::NotRunning) {
        // Quit as a panel does: the program ends by itself, normally.
        Call(Root, QStringLiteral("Quit"));
        const bool ended = TSession::WaitForEnd(FProgram, 30000);
        QVERIFY2(ended, "Quit did not end the program");
        QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
        QCOMPARE(FProgram.exitCode(), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    FSession.reset();
    FDir.reset();
}

bool TestSound::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return TSession::WaitFor(
        FProgram,
        [&] {
            FFollower->Feed(FSession->TakeRecorded());
            return condition();
        },
        timeoutMs);
}

QList<Tones::TSegment> TestSound::Heard() {
    return FFollower->Segments();
}

QList<Tones::TSegment> TestSound::HeardTones() {
    QList<Tones::TSegment> tones;
    for (const Tones::TSegment& s : Heard())
        if (s.Hertz)
            tones.append(s);
    return tones;
}

bool TestSound::Xdo(const QStringList& args, QByteArray* out) {
    return FSession->Run(QStringLiteral("xdotool"), args, out);
}

QString TestSound::WindowTitle() {
    QByteArray out;
    Xdo({QStringLiteral("getwindowname"), FWindow}, &out);
    return QString::fromUtf8(out.trimmed());
}

// A click at x, y of the main window's area.
bool TestSound::Click(int x, int y) {
    return Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow,
                QString::number(x), QString::number(y), QStringLiteral("click"),
                QStringLiteral("1")});
}

QDBusMessage TestSound::Call(const QString& interface, const QString& method,
                             const QVariantList& args) {
    if (method != QStringLiteral("Get")) {
        const QList<Tones::TSegment> heard = Heard();
        FSent << QStringLiteral("%1 at %2 ms")
                     .arg(method)
                     .arg(heard.isEmpty() ? 0 : qRound(heard.last().EndMs));
    }
    QDBusMessage message = QDBusMessage::createMethodCall(Name, Path, interface, method);
    message.setArguments(args);
    return QDBusConnection(QStringLiteral("panel")).call(message, QDBus::Block, 20000);
}

QVariant TestSound::Get(const QString& property, const QString& interface) {
    const QDBusMessage reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, property});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

bool TestSound::Set(const QString& property, const QVariant& value) {
    return Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                {Player, property, QVariant::fromValue(QDBusVariant(value))})
               .type() == QDBusMessage::ReplyMessage;
}

QList<int> TestSound::StreamVolumes() {
    QByteArray out;
    if (!FSession->Run(QStringLiteral("pactl"),
                       {QStringLiteral("list"), QStringLiteral("sink-inputs")}, &out))
        return {};
    QList<int> percent;
    static const QRegularExpression volume(QStringLiteral("^\\s*Volume:(.*)$"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression number(QStringLiteral("(\\d+)%"));
    // The stream that holds the sink's latency under PulseAudio never plays:
    // it has no volume to follow.
    for (const QString& stream : QString::fromUtf8(out).split(QStringLiteral("Sink Input #"))) {
        if (stream.contains(QStringLiteral("media.name = \"Sonello: Latenz\"")))
            continue;
        for (auto line = volume.globalMatch(stream); line.hasNext();)
            for (auto n = number.globalMatch(line.next().captured(1)); n.hasNext();)
                percent << n.next().captured(1).toInt();
    }
    return percent;
}

// The program's windows as the X server has them: id, name, size.
QString TestSound::Windows() {
    QByteArray ids;
    Xdo({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".*")}, &ids);
    QStringList windows;
    for (const QByteArray& id : ids.split('\n')) {
        if (id.isEmpty())
            continue;
        QByteArray name, shape;
        Xdo({QStringLiteral("getwindowname"), QString::fromLatin1(id)}, &name);
        Xdo({QStringLiteral("getwindowgeometry"), QString::fromLatin1(id)}, &shape);
        windows << QStringLiteral("%1 \"%2\" %3")
                       .arg(QString::fromLatin1(id), QString::fromUtf8(name.trimmed()),
                            QString::fromUtf8(shape.simplified()));
    }
    return windows.join(QStringLiteral("; "));
}

QString TestSound::Diagnosis() {
    const QDBusMessage status = Call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("Get"), {Player, QStringLiteral("PlaybackStatus")});
    const QString text =
        QStringLiteral("heard: ") + Describe(Heard()) + QStringLiteral("\nwindow ") + FWindow +
        QStringLiteral(" title: ") + WindowTitle() + QStringLiteral("\nwindows: ") + Windows() +
        QStringLiteral("\nMPRIS: ") +
        (status.type() == QDBusMessage::ErrorMessage ? status.errorName() + u' ' + status.errorMessage()
                                                      : QStringLiteral("answers")) +
        QStringLiteral("\ncommands: ") + FSent.join(QStringLiteral(", ")) +
        QStringLiteral("\nprogram running: ") + TSession::Running(FProgram) +
        QStringLiteral("\nprogram output:\n") + FSession->ProgramOutput();
    const QString servers = FSession->Check();
    // Whole on the test's output: a failure's own message is cut short.
    qWarning("%s", qPrintable(text + QStringLiteral("\nservers: ") +
                              (servers.isEmpty() ? QStringLiteral("answering\n") + FSession->Logs()
                                                 : servers)));
    return QStringLiteral("heard: ") + Describe(Heard());
}

// The analysis itself, on a recording made up here: a dropout inside a tone
// is bridged, a pause is not, and the edges fall within a few ms.
void TestSound::followerFindsTones() {
    auto samples = [](const QByteArray& wave) { return wave.mid(44); };
    auto silence = [](int ms) { return QByteArray(qsizetype(TSession::Rate) * ms / 1000 * 2, 0); };
    Tones::TFollower follower(TSession::Rate, Hertz);
    const QByteArray recording = silence(300) + samples(Tones::SineWave(440, 700, TSession::Rate)) +
                                 silence(30) + samples(Tones::SineWave(440, 1300, TSession::Rate)) +
                                 silence(150) + samples(Tones::SineWave(660, 500, TSession::Rate)) +
                                 silence(800) + samples(Tones::SineWave(660, 400, TSession::Rate)) +
                                 samples(Tones::SineWave(880, 2000, TSession::Rate)) + silence(200);
    for (qsizetype at = 0; at < recording.size(); at += 4097)
        follower.Feed(recording.mid(at, 4097)); // odd pieces, as a pipe gives them
    const QList<Tones::TSegment> tones = [&] {
        QList<Tones::TSegment> t;
        for (const Tones::TSegment& s : follower.Segments())
            if (s.Hertz)
                t.append(s);
        return t;
    }();
    const struct {
        int Hertz;
        double Start;
        double Sounding;
    } expected[] = {
        {440, 300, 2000}, {660, 2330 + 150, 500}, {660, 2980 + 800, 400}, {880, 4180, 2000}};
    QCOMPARE(tones.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tones[i].Hertz, expected[i].Hertz);
        VERIFY_ELSE(qAbs(tones[i].StartMs - expected[i].Start) <= 10, Diagnosis());
        VERIFY_ELSE(qAbs(tones[i].SoundingMs - expected[i].Sounding) <= 40,
                 Diagnosis());
    }
}

// A user's road: the tree from the computer down to the folder, the first
// entry, Enter. The three tones follow each other in list order, each as long
// as it is, and the first comes again after the last.
void TestSound::playsTheFolderFromTheTree() {
    // The main window, once the splash has revealed it.
    VERIFY_ELSE(
        WaitFor([this] { return FSession->FindMainWindow(&FWindow, &FWidth, &FHeight); }, 60000),
        Diagnosis());

    // Keys go to the control that has the focus; the program must have
    // taken them all before a pause ends a type-ahead search.
    auto settled = [this] {
        if (!Get(QStringLiteral("PlaybackStatus")).isValid())
            return false;
        QTest::qWait(700);
        return Get(QStringLiteral("PlaybackStatus")).isValid();
    };
    // The tree's empty lower part, then its first node ("Arbeitsplatz"),
    // opened, and its first drive, the root of the file system.
    const int bottom = FHeight - 50 - 30;
    QVERIFY(Click(100, bottom));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                 QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("Down")}));
    VERIFY_ELSE(settled(), Diagnosis());
    // Down the folders by their names, as typed into the tree.
    const QStringList parts = QDir::cleanPath(FFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Right")}));
        VERIFY_ELSE(settled(), Diagnosis());
        QVERIFY(
            Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), part}));
        VERIFY_ELSE(settled(), Diagnosis());
    }
    // The list's empty lower part, its first entry, Enter.
    QVERIFY(Click(250 + 200, bottom));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                 QStringLiteral("Home"), QStringLiteral("Return")}));
    const QString playing = Titles[0] + QStringLiteral(" - Sonello");
    VERIFY_ELSE(WaitFor([&] { return WindowTitle() == playing; }, 30000), Diagnosis());

    // Three tones and the first of the next round.
    VERIFY_ELSE(WaitFor([this] { return HeardTones().size() >= 4; }, 60000), Diagnosis());
    const QList<Tones::TSegment> tones = HeardTones();
    for (int i = 0; i < 4; ++i)
        VERIFY_ELSE(tones[i].Hertz == Hertz[i % 3], Diagnosis());
    for (int i = 0; i < 3; ++i) {
        VERIFY_ELSE(qAbs(tones[i].SoundingMs - ToneMs) <= ToleranceMs, Diagnosis());
        // One follows the other: the next file is opened and started at once.
        VERIFY_ELSE(tones[i + 1].StartMs - tones[i].EndMs < 1000, Diagnosis());
    }
    // Nor does a panel hear of a stop in between.
    VERIFY_ELSE(FStatuses == QStringList{QStringLiteral("Playing")},
                QStringLiteral("announced: ") + FStatuses.join(QStringLiteral(", ")));
    qInfo("heard: %s", qPrintable(Diagnosis()));
    QCOMPARE(FProgram.state(), QProcess::Running);
}

// A panel pauses the tone that plays, plays it on from where it stood, and
// skips the next one after a moment.
void TestSound::panelPausesPlaysAndSkips() {
    QVERIFY(!FWindow.isEmpty());
    QCOMPARE(Get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    // The panel finds the program's menu entry by the name it gives.
    const QString entry = Get(QStringLiteral("DesktopEntry"), Root).toString();
    QVERIFY2(QFile::exists(QStringLiteral(SONELLO_SOURCE_DIR "/data/") + entry +
                           QStringLiteral(".desktop")),
             qPrintable(entry));

    // Pause in the middle of a tone.
    VERIFY_ELSE(WaitFor(
                 [this] {
                     const QList<Tones::TSegment> heard = Heard();
                     return !heard.isEmpty() && heard.last().Hertz &&
                            heard.last().SoundingMs >= 300 && heard.last().SoundingMs <= 1200;
                 },
                 30000),
             Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor(
                 [this] {
                     const QList<Tones::TSegment> heard = Heard();
                     return !heard.isEmpty() && heard.last().Hertz == 0 &&
                            heard.last().EndMs - heard.last().StartMs >= 600;
                 },
                 20000),
             Diagnosis());
    QVERIFY(WaitFor(
        [this] {
            return Get(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Paused");
        },
        10000));
    QCOMPARE(Get(QStringLiteral("CanPause")).toBool(), true);
    const int before = HeardTones().size();
    const Tones::TSegment paused = HeardTones().last();

    // Play on: the rest of the tone, then the next in the list.
    QCOMPARE(Call(Player, QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor([&] { return HeardTones().size() >= before + 2; }, 30000),
             Diagnosis());
    QList<Tones::TSegment> tones = HeardTones();
    const Tones::TSegment rest = tones[before];
    VERIFY_ELSE(rest.Hertz == paused.Hertz, Diagnosis());
    VERIFY_ELSE(qAbs(paused.SoundingMs + rest.SoundingMs - ToneMs) <= ToleranceMs,
             Diagnosis());
    VERIFY_ELSE(tones[before + 1].Hertz == NextHertz(paused.Hertz), Diagnosis());

    // Next after a moment of that one.
    VERIFY_ELSE(WaitFor(
                 [&] {
                     const QList<Tones::TSegment> heard = Heard();
                     return heard.last().Hertz && heard.last().SoundingMs >= 300;
                 },
                 20000),
             Diagnosis());
    QCOMPARE(Call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor(
                 [&] {
                     const QList<Tones::TSegment> heard = HeardTones();
                     return heard.size() >= before + 3 && heard[before + 2].SoundingMs >= 300;
                 },
                 30000),
             Diagnosis());
    tones = HeardTones();
    const Tones::TSegment skipped = tones[before + 1];
    const Tones::TSegment next = tones[before + 2];
    VERIFY_ELSE(skipped.SoundingMs < ToneMs - 3 * ToleranceMs, Diagnosis());
    VERIFY_ELSE(next.Hertz == NextHertz(skipped.Hertz), Diagnosis());
    VERIFY_ELSE(next.StartMs - skipped.EndMs < 1000, Diagnosis());
    const QString title = Titles[Hertz.indexOf(next.Hertz)];
    QVERIFY(WaitFor(
        [&] {
            QVariantMap metadata;
            Get(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
            return metadata.value(QStringLiteral("xesam:title")).toString() == title;
        },
        10000));
    QCOMPARE(WindowTitle(), title + QStringLiteral(" - Sonello"));

    // Stop: silence, and the panel says so.
    QCOMPARE(Call(Player, QStringLiteral("Stop")).type(), QDBusMessage::ReplyMessage);
    VERIFY_ELSE(WaitFor(
                 [this] {
                     const QList<Tones::TSegment> heard = Heard();
                     return heard.last().Hertz == 0 &&
                            heard.last().EndMs - heard.last().StartMs >= 500;
                 },
                 20000),
             Diagnosis());
    QVERIFY(WaitFor(
        [this] {
            return Get(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Stopped");
        },
        10000));
    qInfo("heard: %s", qPrintable(Describe(HeardTones())));

    // The panel's volume is the stream's, in the server's own percent, and
    // the next file's stream gets it as well.
    QCOMPARE(StreamVolumes().value(0, -1), 100);
    QVERIFY(Set(QStringLiteral("Volume"), 0.3));
    QCOMPARE(Get(QStringLiteral("Volume")).toDouble(), 0.3);
    const auto allAt = [this](int percent) {
        const QList<int> volumes = StreamVolumes();
        return !volumes.isEmpty() && volumes.count(percent) == volumes.size();
    };
    VERIFY_ELSE(WaitFor([&] { return allAt(30); }, 10000),
                QStringLiteral("volumes: %1").arg(StreamVolumes().size()));
    const QString stopped = WindowTitle();
    QCOMPARE(Call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(WaitFor([&] { return WindowTitle() != stopped; }, 10000));
    QVERIFY(WaitFor(
        [this] {
            return Get(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Playing");
        },
        10000));
    QTest::qWait(300);
    QVERIFY(allAt(30));
    QCOMPARE(FProgram.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"

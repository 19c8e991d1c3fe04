// No player call holds its caller for more than a second, whatever the sound
// server or the machine does, and what the player reports stays coherent:
// a private PulseAudio server with a null sink that is stopped (SIGSTOP) in
// the middle of playback and resumed later; a worker thread that is too slow
// for every deadline; a Play that misses its deadline only because the
// machine is busy; a pipeline slower than real time.

#include "Exceptions.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "PipelineWorker.h"
#include "PlaybackPipeline.h"
#include "PlayerWait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <functional>

#include <sys/prctl.h>

using namespace Fixtures;

namespace {

// The most a call may take: its deadline and a little for a loaded machine
// to return from it.
constexpr int CallLimitMs = 1000 + 300;

// The test files: long.wav outlasts any stall of a loaded machine.
constexpr int LongMs = 4000;
constexpr int ShortMs = 600;

// How long each job waits on a worker that a busy machine holds up: longer
// than a call's deadline, with room for the test's next call to come
// before the worker gets to the job that Play handed it.
constexpr int JobDelayMs = 2000;

// Runs call and returns how long it took, ms; an EMCIDeviceError it raises
// goes to *message.
qint64 Timed(const std::function<void()>& call, QString* message = nullptr) {
    QElapsedTimer timer;
    timer.start();
    try {
        call();
    } catch (const EMCIDeviceError& e) {
        if (message)
            *message = e.Message;
    }
    return timer.elapsed();
}

// Polls like the program's 1 ms timer while the player plays, checking that
// the position never leaves 0..Length and never runs backwards. With
// soundEndMs (when the sound ends, ms from now), the end must come by then
// (and LateEndMs); without, a pipeline slower than real time has 15 s.
QString PlayThrough(TMediaPlayer& player, qint64 soundEndMs = -1) {
    const int length = player.Length();
    QElapsedTimer timer;
    timer.start();
    const qint64 timeoutMs = soundEndMs >= 0 ? soundEndMs + LateEndMs : 15000;
    int last = player.Position();
    while (player.Mode() == mpPlaying && timer.elapsed() <= timeoutMs) {
        const int position = player.Position();
        if (position < last || position < 0 || position > length)
            return QStringLiteral("position %1 after %2 (length %3)")
                .arg(position)
                .arg(last)
                .arg(length);
        last = position;
        QThread::msleep(1);
    }
    return EndsInTime(player, timer, timeoutMs - LateEndMs);
}

// Opens path; the player's error text, or an empty one.
QString OpenError(TMediaPlayer& player, const QByteArray& path) {
    player.FileName = path;
    QString message;
    Timed([&] { player.Open(); }, &message);
    return message;
}

// Listens to the monitor of the private server's null sink while short.wav
// (every sample holds its index) plays: when its first sound arrives there,
// and which sample that is. A server that has idled starts a new stream
// behind the silence it rendered ahead meanwhile (up to a second and a half
// after Play), or skips the stream's beginning: the last sample plays at
// neither Play + the file's length nor any other fixed time, and the player
// must report the end when it does.
class TMonitor {
public:
    bool Start() {
        FRecorder.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        FRecorder.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=null.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                         QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=5")});
        return FRecorder.waitForStarted(5000);
    }
    ~TMonitor() {
        FRecorder.kill();
        FRecorder.waitForFinished(5000);
    }
    // Reads what has arrived; true once the sound has begun.
    bool SoundBegun(const QElapsedTimer& since) {
        if (FFirstSample > 0)
            return true;
        FRecorder.waitForReadyRead(0);
        const QByteArray bytes = FRecorder.readAllStandardOutput();
        for (qsizetype i = 0; i + 2 <= bytes.size(); i += 2) {
            const qint16 sample = qFromLittleEndian<qint16>(bytes.constData() + i);
            if (sample > 0) {
                FFirstSample = sample;
                FBegunMs = since.elapsed();
                return true;
            }
        }
        return false;
    }
    // When the last sample plays on since's clock, ms.
    qint64 SoundEndMs() const { return FBegunMs + (ShortFrames - FFirstSample) * 1000 / 44100; }
    qint64 BegunMs() const { return FBegunMs; }
    int FirstSample() const { return FFirstSample; }

    static constexpr qint64 ShortFrames = 44100 * ShortMs / 1000;

private:
    QProcess FRecorder;
    int FFirstSample = 0;
    qint64 FBegunMs = -1;
};

} // namespace

class TestDeadlines : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QProcess FServer;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }
    bool StartServer();
    bool ServerAnswers() const;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void stoppedSoundServer();
    void workerTooSlowForEveryDeadline();
    void latePlayStillPlays_data();
    void latePlayStillPlays();
    void latePlayFails();
    void latePlayCalledOff_data();
    void latePlayCalledOff();
    void slowPipeline_data();
    void slowPipeline();
};

// A PulseAudio server of the test's own, with only a null sink, reached by a
// socket in the test's folder; the player finds it through PULSE_SERVER.
bool TestDeadlines::StartServer() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        return false;
    const QString home = FDir.path() + QStringLiteral("/home");
    const QString runtime = FDir.path() + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    const QString socket = runtime + QStringLiteral("/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.remove(QStringLiteral("PULSE_SERVER"));
    FServer.setProcessEnvironment(env);
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test, however the test ends.
    FServer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FServer.start(pulseaudio,
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--system=no"), QStringLiteral("--disallow-exit"),
                   QStringLiteral("-L"), QStringLiteral("module-null-sink"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    if (!FServer.waitForStarted(5000))
        return false;
    // The client side: this server only, never one started on demand.
    const QByteArray clientConf = QFile::encodeName(FDir.path()) + "/client.conf";
    WriteFile(clientConf, "autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", clientConf);
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtime));
    return PollUntil([this] { return ServerAnswers(); }, 10000);
}

// Whether a client reaches the private server: pactl info answers (without
// pactl, the server's socket will do).
bool TestDeadlines::ServerAnswers() const {
    if (!QFile::exists(FDir.path() + QStringLiteral("/run/native")))
        return false;
    QProcess info;
    info.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!info.waitForStarted(2000))
        return true;
    return info.waitForFinished(5000) && info.exitCode() == 0;
}

void TestDeadlines::initTestCase() {
    QVERIFY(FDir.isValid());
    TWave wave;
    wave.Frames = 44100 * LongMs / 1000;
    QVERIFY(WriteFile(Path("long.wav"), WaveBytes(wave)));
    TWave stamped;
    stamped.Channels = 1;
    stamped.Stamped = true;
    stamped.Frames = TMonitor::ShortFrames;
    QVERIFY(WriteFile(Path("short.wav"), WaveBytes(stamped)));
}

void TestDeadlines::cleanup() {
    TPipelineWorker::DelayJobs(0); // also after a test that failed half-way
}

void TestDeadlines::cleanupTestCase() {
    TPipelineWorker::DelayJobs(0);
    if (FServer.state() != QProcess::NotRunning) {
        ::kill(pid_t(FServer.processId()), SIGCONT);
        FServer.terminate();
        if (!FServer.waitForFinished(5000))
            FServer.kill();
    }
}

// The server stops answering while a file plays: every call returns in
// time, the player stays coherent, and once the server answers again the
// next Open plays, in the same process.
void TestDeadlines::stoppedSoundServer() {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        QSKIP("pulseaudio is not installed");
    QVERIFY2(StartServer(), "the private PulseAudio server did not start");
    const pid_t server = pid_t(FServer.processId());

    TMediaPlayer player; // the system's default output: the private server
    const QString error = OpenError(player, Path("long.wav"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    TMediaPlayer resting; // a second file, open in the same output
    QCOMPARE(OpenError(resting, Path("long.wav")), QString());
    player.Play();
    QCOMPARE(player.Mode(), mpPlaying);
    QVERIFY(PollUntil([&] { return player.Position() >= 300; }, 5000));

    QCOMPARE(::kill(server, SIGSTOP), 0);
    QThread::msleep(100);
    struct TCall {
        const char* Name;
        std::function<void()> Run;
    };
    const QList<TCall> calls = {
        {"PauseOnly", [&] { player.PauseOnly(); }},
        {"Play", [&] { player.Play(); }},
        {"Stop", [&] { player.Stop(); }},
        {"SetPosition", [&] { player.SetPosition(1000); }},
        {"Play again", [&] { player.Play(); }},
        {"Close", [&] { player.Close(); }},
    };
    for (const TCall& call : calls) {
        const qint64 ms = Timed(call.Run);
        QVERIFY2(ms <= CallLimitMs, qPrintable(QStringLiteral("%1 took %2 ms").arg(call.Name).arg(ms)));
        const int position = player.Position();
        QVERIFY2(position >= 0 && position <= LongMs, qPrintable(QString::number(position)));
    }
    QCOMPARE(player.Mode(), mpNotReady);

    // The resting file's output answered when it was opened, but a
    // pipeline has hung in it for a while now: its Play does not count as
    // merely late, it fails in time and leaves the file where it was.
    QVERIFY(PollUntil(
        [] {
            return TPipelineWorker::LongestLingering({}) >=
                   std::chrono::milliseconds(TPlaybackPipeline::OutputSuspectMs);
        },
        5000));
    qint64 ms = Timed([&] { resting.Play(); });
    QVERIFY2(ms <= CallLimitMs, qPrintable(QStringLiteral("Play took %1 ms").arg(ms)));
    QCOMPARE(resting.Mode(), mpStopped);
    QCOMPARE(resting.Position(), 0);
    ms = Timed([&] { resting.Close(); });
    QVERIFY2(ms <= CallLimitMs, qPrintable(QStringLiteral("Close took %1 ms").arg(ms)));

    // Opening while the server is stopped fails in time, with nothing open.
    player.FileName = Path("short.wav");
    QString message;
    const qint64 openMs = Timed([&] { player.Open(); }, &message);
    QVERIFY2(openMs <= CallLimitMs, qPrintable(QStringLiteral("Open took %1 ms").arg(openMs)));
    QVERIFY2(!message.isEmpty(), "Open succeeded with the server stopped");
    QCOMPARE(player.Mode(), mpNotReady);
    const qint64 destroyMs = Timed([&] {
        TMediaPlayer other;
        other.FileName = Path("short.wav");
        try {
            other.Open();
        } catch (const EMCIDeviceError&) {
        }
    });
    QVERIFY2(destroyMs <= CallLimitMs, qPrintable(QString::number(destroyMs)));

    // The server answers again: the next Open plays the file to its end.
    QCOMPARE(::kill(server, SIGCONT), 0);
    QVERIFY2(PollUntil([this] { return ServerAnswers(); }, 10000),
             "the server does not answer after SIGCONT");
    player.FileName = Path("short.wav");
    message.clear();
    const qint64 reopenMs = Timed([&] { player.Open(); }, &message);
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY2(reopenMs <= CallLimitMs, qPrintable(QString::number(reopenMs)));
    QCOMPARE(player.Length(), ShortMs);
    TMonitor monitor;
    if (!monitor.Start())
        QSKIP("parec is not installed");
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.Play();
    QCOMPARE(player.Mode(), mpPlaying);
    int last = 0;
    while (!monitor.SoundBegun(sincePlay) && sincePlay.elapsed() < 5000) {
        if (player.Mode() == mpPlaying) {
            const int position = player.Position();
            QVERIFY2(position >= last && position <= ShortMs,
                     qPrintable(QStringLiteral("position %1 after %2").arg(position).arg(last)));
            last = position;
        }
        QThread::msleep(1);
    }
    QVERIFY2(monitor.BegunMs() >= 0,
             qPrintable(QStringLiteral("no sound at the sink 5 s after Play (mode %1)")
                            .arg(int(player.Mode()))));
    const QString fault =
        PlayThrough(player, qMax<qint64>(0, monitor.SoundEndMs() - sincePlay.elapsed()));
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1 (timed from the first sound at the "
                                                        "sink, sample %2, %3 ms after Play)")
                                             .arg(fault)
                                             .arg(monitor.FirstSample())
                                             .arg(monitor.BegunMs())));
}

// A worker that cannot finish any job in time: each call returns by its
// deadline, a failed Open leaves nothing open, a pause leaves the file
// paused where it was (no end of the track), a stop or seek leaves it
// stopped there, and once the worker keeps up again the
// next Play builds a new pipeline and plays on from there to the end.
void TestDeadlines::workerTooSlowForEveryDeadline() {
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    QCOMPARE(OpenError(player, Path("long.wav")), QString());
    player.Play();
    QVERIFY(PollUntil([&] { return player.Position() >= 150; }, 5000));

    TPipelineWorker::DelayJobs(1500);
    const int before = player.Position();
    qint64 ms = Timed([&] { player.PauseOnly(); });
    QVERIFY2(ms <= CallLimitMs, qPrintable(QString::number(ms)));
    QCOMPARE(player.Mode(), mpPaused);
    const int stoppedAt = player.Position();
    QVERIFY2(stoppedAt >= before && stoppedAt < LongMs, qPrintable(QString::number(stoppedAt)));
    QThread::msleep(50);
    QCOMPARE(player.Position(), stoppedAt);

    ms = Timed([&] { player.Play(); }); // a new pipeline, not ready in time
    QVERIFY2(ms <= CallLimitMs, qPrintable(QString::number(ms)));
    QCOMPARE(player.Mode(), mpPaused);
    QCOMPARE(player.Position(), stoppedAt);

    player.FileName = Path("long.wav");
    QString message;
    ms = Timed([&] { player.Open(); }, &message);
    QVERIFY2(ms <= CallLimitMs, qPrintable(QString::number(ms)));
    QVERIFY(!message.isEmpty());
    QCOMPARE(player.Mode(), mpNotReady);
    QCOMPARE(player.Position(), 0);

    TPipelineWorker::DelayJobs(0);
    QCOMPARE(OpenError(player, Path("long.wav")), QString());
    player.SetPosition(stoppedAt);
    TPipelineWorker::DelayJobs(1500);
    ms = Timed([&] { player.Stop(); }); // stopped already: nothing to wait for
    QVERIFY(ms <= CallLimitMs);
    ms = Timed([&] { player.SetPosition(100); });
    QVERIFY(ms <= CallLimitMs);
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), stoppedAt); // the seek did not happen in time

    TPipelineWorker::DelayJobs(0);
    player.Play();
    QCOMPARE(player.Mode(), mpPlaying);
    QVERIFY(player.Position() >= stoppedAt);
    const QString fault = PlayThrough(player, LongMs - stoppedAt);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestDeadlines::latePlayStillPlays_data() {
    QTest::addColumn<int>("rest"); // where the file rests when Play comes, ms
    QTest::newRow("from the start") << 0;
    QTest::newRow("from a position") << 200;
}

// The worker is held up past Play's deadline, but the output answered: the
// machine is only busy. Play is not lost: the player plays at once, its
// position rests until the pipeline plays and then never runs ahead of the
// time the pipeline can have played, every sample is heard once, and the
// natural end comes in time, at the length.
void TestDeadlines::latePlayStillPlays() {
    QFETCH(int, rest);
    const QByteArray capture = Path("late.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        QCOMPARE(OpenError(player, Path("short.wav")), QString());
        if (rest > 0)
            player.SetPosition(rest);

        TPipelineWorker::DelayJobs(JobDelayMs);
        QElapsedTimer sincePlay;
        sincePlay.start();
        const qint64 ms = Timed([&] { player.Play(); });
        QVERIFY2(ms <= CallLimitMs, qPrintable(QStringLiteral("Play took %1 ms").arg(ms)));
        QVERIFY2(sincePlay.elapsed() < JobDelayMs,
                 "the worker got to the job before Play returned");
        QCOMPARE(player.Mode(), mpPlaying);
        QCOMPARE(player.Position(), rest);
        TPipelineWorker::DelayJobs(0); // the jobs after the play: the end, the close

        const qint64 soundEndMs = JobDelayMs + ShortMs - rest;
        int last = rest;
        while (player.Mode() == mpPlaying && sincePlay.elapsed() <= soundEndMs + LateEndMs) {
            const int position = player.Position();
            // No sound before the worker ran the job.
            const qint64 playable = qMax<qint64>(0, sincePlay.elapsed() - JobDelayMs);
            QVERIFY2(position >= last && position <= rest + playable + 1,
                     qPrintable(QStringLiteral("position %1 after %2, %3 ms after Play")
                                    .arg(position)
                                    .arg(last)
                                    .arg(sincePlay.elapsed())));
            last = position;
            QThread::msleep(1);
        }
        const QString end = EndsInTime(player, sincePlay, soundEndMs);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    const QString fault = EverySampleOnce(capture, TMonitor::ShortFrames, rest * 441 / 10);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// A late Play whose pipeline then fails on the worker (its output, a file
// in a folder that has gone meanwhile, cannot be opened again): the player,
// playing until then, ends up stopped where it was, which is no natural
// end; the next Play builds anew and plays from there, every sample once.
void TestDeadlines::latePlayFails() {
    constexpr int Rest = 200;
    const QString folder = FDir.path() + QStringLiteral("/gone");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray capture = QFile::encodeName(folder) + "/late.raw";
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        QCOMPARE(OpenError(player, Path("short.wav")), QString());
        player.SetPosition(Rest);

        TPipelineWorker::DelayJobs(JobDelayMs);
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        QVERIFY2(sincePlay.elapsed() < JobDelayMs,
                 "the worker got to the job before Play returned");
        QCOMPARE(player.Mode(), mpPlaying);
        QVERIFY(QDir(folder).removeRecursively());
        TPipelineWorker::DelayJobs(0);

        QVERIFY(PollUntil([&] { return player.Mode() != mpPlaying; }, JobDelayMs + 5000));
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), Rest);
        QVERIFY(player.Position() != player.Length());

        QVERIFY(QDir().mkpath(folder));
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        const QString end = PlayThrough(player, ShortMs - Rest);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    const QString fault = EverySampleOnce(capture, TMonitor::ShortFrames, Rest * 441 / 10);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestDeadlines::latePlayCalledOff_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("mode"); // afterwards
    QTest::newRow("PauseOnly") << QStringLiteral("PauseOnly") << int(mpPaused);
    QTest::newRow("Stop") << QStringLiteral("Stop") << int(mpStopped);
    // The seek itself waits behind the held-up worker and misses its
    // deadline: the file stays where it was.
    QTest::newRow("SetPosition") << QStringLiteral("SetPosition") << int(mpStopped);
    QTest::newRow("Close") << QStringLiteral("Close") << int(mpNotReady);
}

// A call that comes while a late Play still waits for the worker: it takes
// no longer than any call, the file rests where it was in the mode asked
// for, and nothing of the late Play is heard after it (a closed file's
// pipeline is freed without a sound). The file then plays from there, every
// sample once.
void TestDeadlines::latePlayCalledOff() {
    QFETCH(QString, call);
    QFETCH(int, mode);
    constexpr int Rest = 200;
    const QByteArray capture = Path(qPrintable(call + QStringLiteral(".raw")));
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        QCOMPARE(OpenError(player, Path("short.wav")), QString());
        player.SetPosition(Rest);

        TPipelineWorker::DelayJobs(JobDelayMs);
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        const QHash<QString, std::function<void()>> calls = {
            {QStringLiteral("PauseOnly"), [&] { player.PauseOnly(); }},
            {QStringLiteral("Stop"), [&] { player.Stop(); }},
            {QStringLiteral("SetPosition"), [&] { player.SetPosition(100); }},
            {QStringLiteral("Close"), [&] { player.Close(); }},
        };
        const qint64 ms = Timed(calls.value(call));
        QVERIFY2(ms <= CallLimitMs, qPrintable(QStringLiteral("%1 took %2 ms").arg(call).arg(ms)));
        QVERIFY2(sincePlay.elapsed() - ms < JobDelayMs,
                 "the worker got to the job before the call came");
        QCOMPARE(int(player.Mode()), mode);
        if (mode == mpNotReady) {
            // Still held up: the late Play's job runs, and the pipeline is
            // freed only a delay after it.
            QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3 * JobDelayMs + 5000)));
            QCOMPARE(ReadRawSamples(capture).size(), 0);
            return;
        }
        QCOMPARE(player.Position(), Rest);
        // Nothing is heard when the worker gets to the late Play's job.
        QVERIFY2(!PollUntil([&] { return QFileInfo(QFile::decodeName(capture)).size() > 0; },
                            int(JobDelayMs + 1000 - sincePlay.elapsed())),
                 "the late Play was heard after the call");

        TPipelineWorker::DelayJobs(0);
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        const QString end = PlayThrough(player, ShortMs - Rest);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    const QString fault = EverySampleOnce(capture, TMonitor::ShortFrames, Rest * 441 / 10);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestDeadlines::slowPipeline_data() {
    QTest::addColumn<QByteArray>("sink");
    // identity sleeps for every buffer: the stream arrives late at the sink.
    QTest::newRow("a little late") << QByteArray("identity sleep-time=20000 ! fakesink sync=true");
    QTest::newRow("slower than real time")
        << QByteArray("identity sleep-time=200000 ! fakesink sync=true");
}

// A pipeline that runs late: the position still never runs backwards or
// past the length while playing, a pause keeps it within the file, and the
// natural end leaves the player stopped exactly at its length.
void TestDeadlines::slowPipeline() {
    QFETCH(QByteArray, sink);
    TMediaPlayer player;
    player.AudioSink = sink;
    QCOMPARE(OpenError(player, Path("short.wav")), QString());
    player.Play();
    QThread::msleep(200);
    player.PauseOnly();
    const int pausedAt = player.Position();
    QVERIFY(pausedAt >= 0 && pausedAt <= ShortMs);
    player.Play();
    const QString fault = PlayThrough(player);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(player.Position() >= pausedAt);
}

QTEST_GUILESS_MAIN(TestDeadlines)
#include "test_deadlines.moc"

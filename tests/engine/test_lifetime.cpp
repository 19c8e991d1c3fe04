// What the engine leaves behind: workers that finish in time are joined,
// workers that hang linger against their own output only and are waited
// for with a bound, a cancelled probe does not hold its caller, and a
// process that opens, plays and closes files for a long time keeps its
// descriptors and threads flat.

#include "Exceptions.h"
#include "LongWork.h"
#include "MediaErrors.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "PipelineWorker.h"
#include "PlaybackPipeline.h"
#include "PlayerWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <gst/gst.h>

using namespace Fixtures;

namespace {

int CountEntries(const char* folder) {
    return int(QDir(QString::fromLatin1(folder))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}
int OpenDescriptors() {
    return CountEntries("/proc/self/fd");
}
int Threads() {
    return CountEntries("/proc/self/task");
}

// Holds jobs until it opens; lives on the heap as long as any job may wait.
struct TGate {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = false;
    void Wait() {
        std::unique_lock lock(Lock);
        Opened.wait(lock, [this] { return Open; });
    }
    void Release() {
        {
            std::lock_guard lock(Lock);
            Open = true;
        }
        Opened.notify_all();
    }
};

// Opens the gate however the test ends, so that no worker hangs on.
struct TGateOpener {
    std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
    ~TGateOpener() { Gate->Release(); }
};

// The thread that runs a worker's jobs.
pid_t WorkerThread(TPipelineWorker& worker) {
    pid_t tid = 0;
    worker.Run([&tid] { tid = ::gettid(); }, DeadlineIn(60000));
    return tid;
}

bool ThreadAlive(pid_t tid) {
    return QFile::exists(QStringLiteral("/proc/self/task/%1").arg(tid));
}

// The length that the probe gives tone.flac, allowing for a machine too
// busy for the probe's player: that one says so only after the player's
// full deadline, where a limit refuses at once.
bool ProbedOrTooBusy(const std::optional<int>& probed, qint64 ms) {
    return probed == 1000 || (probed == LengthNotTried && ms >= TPlaybackPipeline::CallMs);
}

// count workers given up for output while their jobs wait at gate.
void Hang(const std::shared_ptr<TGate>& gate, const std::string& output, int count) {
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<TPipelineWorker>();
        worker->Post([gate] { gate->Wait(); });
        TPipelineWorker::GiveUp(std::move(worker), [] {}, DeadlineIn(0), output);
    }
}

// The probe's player plays here (MediaLength.cpp).
const std::string ProbeOutput = "fakesink sync=false";

} // namespace

class TestLifetime : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }

private slots:
    void initTestCase();
    void cleanup();
    void givenUpWorkers();
    void lingeringLimitsPerOutput();
    void cancelledProbeReturnsAtOnce();
    void busyOutputIsNotADamagedFile_data();
    void busyOutputIsNotADamagedFile();
    void nothingGrowsPerTrack();
};

void TestLifetime::initTestCase() {
    QVERIFY(FDir.isValid());
    InitGStreamer();
    TWave wave;
    wave.Frames = 44100 * 3 / 100; // 30 ms
    QVERIFY(WriteFile(Path("short.wav"), WaveBytes(wave)));
    wave.Frames = 44100 * 5; // 5 s
    QVERIFY(WriteFile(Path("long.wav"), WaveBytes(wave)));
    // FLAC: no header reader vouches for it, so the probe opens a player.
    const QByteArray launch = "audiotestsrc num-buffers=10 samplesperbuffer=4410 ! "
                              "audio/x-raw,rate=44100,channels=1 ! flacenc ! filesink location=" +
                              Path("tone.flac");
    GstElement* encode = gst_parse_launch(launch.constData(), nullptr);
    QVERIFY(encode && RunToEnd(encode));
    QCOMPARE(PlayerLength(Path("tone.flac")), 1000);
    // An Ogg page signature and nothing that decodes.
    QVERIFY(WriteFile(Path("damaged.ogg"), QByteArray("OggS") + QByteArray(4000, '\x01')));
}

void TestLifetime::cleanup() {
    TPipelineWorker::DelayJobs(0);
}

// A worker whose last job ends in time is joined before GiveUp returns (its
// thread is gone at once); one that hangs lingers until its job ends, and
// the wait for it is bounded.
void TestLifetime::givenUpWorkers() {
    for (int i = 0; i < 20; ++i) {
        auto worker = std::make_unique<TPipelineWorker>();
        const pid_t tid = WorkerThread(*worker);
        QVERIFY(tid > 0 && ThreadAlive(tid));
        QVERIFY(TPipelineWorker::GiveUp(std::move(worker), [] {}, DeadlineIn(60000), "out"));
        // Joined: the thread has ended. The kernel drops its entry in /proc
        // a moment after the join has returned, not before.
        QVERIFY(PollUntil([tid] { return !ThreadAlive(tid); }, 1000));
    }
    QCOMPARE(TPipelineWorker::Lingering("out"), 0);

    TGateOpener opener;
    const std::shared_ptr<TGate>& gate = opener.Gate;
    auto hung = std::make_unique<TPipelineWorker>();
    const pid_t tid = WorkerThread(*hung);
    hung->Post([gate] { gate->Wait(); });
    QVERIFY(!TPipelineWorker::GiveUp(std::move(hung), [] {}, DeadlineIn(0), "out"));
    Hang(gate, "out", 1);
    QCOMPARE(TPipelineWorker::Lingering("out"), 2);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!TPipelineWorker::WaitForLingering(DeadlineIn(100)));
    QVERIFY(timer.elapsed() < 1000);
    gate->Release();
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(10000)));
    QCOMPARE(TPipelineWorker::Lingering("out"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!ThreadAlive(tid), 10000); // it ends by itself
}

// Pipelines hanging in the sound output do not stop the probe (its player
// has an output of its own); when the probe's own kind is at its limit the
// probe cannot try, and says so instead of calling the file unplayable.
void TestLifetime::lingeringLimitsPerOutput() {
    TGateOpener opener;
    const std::shared_ptr<TGate>& gate = opener.Gate;
    Hang(gate, std::string(), TPlaybackPipeline::MaxLingering);
    const TProbePump pump = [] { return true; };
    QElapsedTimer timer;
    timer.start();
    std::optional<int> probed = ProbeMediaLength(Path("tone.flac"), pump);
    QVERIFY2(ProbedOrTooBusy(probed, timer.elapsed()), qPrintable(QString::number(probed.value_or(-3))));

    Hang(gate, ProbeOutput, TPlaybackPipeline::MaxLingering);
    QCOMPARE(ProbeMediaLength(Path("tone.flac"), pump), std::optional<int>(LengthNotTried));
    QCOMPARE(ProbeMediaLength(Path("tone.flac")), -1);
    // Headers that vouch for the length need no player at all.
    QCOMPARE(ProbeMediaLength(Path("short.wav"), pump), std::optional<int>(30));
    gate->Release();
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(10000)));
    timer.start();
    probed = ProbeMediaLength(Path("tone.flac"), pump);
    QVERIFY2(ProbedOrTooBusy(probed, timer.elapsed()), qPrintable(QString::number(probed.value_or(-3))));
}

// The pump says stop while the probe's player is still opening (on a worker
// too slow for its deadline): the probe returns within a pump interval or
// so, not when the player is done.
void TestLifetime::cancelledProbeReturnsAtOnce() {
    TPipelineWorker::DelayJobs(600);
    int pumps = 0;
    QElapsedTimer timer;
    const TProbePump pump = [&] {
        if (++pumps == 2)
            timer.start();
        return pumps < 2;
    };
    const std::optional<int> probed = ProbeMediaLength(Path("tone.flac"), pump);
    const qint64 ms = timer.elapsed();
    QVERIFY(!probed);
    // Typically under a ms; joining the player would take its whole Open
    // (the worker waits 600 ms before each job), which a loaded machine
    // must not be mistaken for.
    QVERIFY2(ms < 300, qPrintable(QString::number(ms)));
    TPipelineWorker::DelayJobs(0);
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(10000)));
}

void TestLifetime::busyOutputIsNotADamagedFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("valid, output too slow") << QByteArray("long.wav") << 1500 << true;
    QTest::newRow("valid flac, output too slow") << QByteArray("tone.flac") << 1500 << true;
    QTest::newRow("damaged, output answers") << QByteArray("damaged.ogg") << 0 << false;
}

// Open tells a file that cannot be played from an output that did not
// answer in time, and Play after such an Open still knows why.
void TestLifetime::busyOutputIsNotADamagedFile() {
    QFETCH(QByteArray, file);
    QFETCH(int, delayMs);
    QFETCH(bool, timedOut);
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    player.FileName = Path(file.constData());
    TPipelineWorker::DelayJobs(delayMs);
    QElapsedTimer timer;
    timer.start();
    bool raised = false, raisedTimeout = false;
    try {
        player.Open();
    } catch (const EMediaOutputTimeout&) {
        raised = raisedTimeout = true;
    } catch (const EMCIDeviceError&) {
        raised = true;
    }
    QVERIFY2(timer.elapsed() <= 1300, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(raised);
    QCOMPARE(raisedTimeout, timedOut);
    QCOMPARE(player.OpenTimedOut(), timedOut);
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Play());
    QCOMPARE(player.OpenTimedOut(), timedOut);
    TPipelineWorker::DelayJobs(0);
    player.FileName = Path("short.wav");
    player.Open();
    QVERIFY(!player.OpenTimedOut());
}

// Opens, plays and closes many short files (played to their end, closed
// while playing, refused, or given up while opening) and probes as many that need a player:
// no descriptor and no thread is left over per track.
void TestLifetime::nothingGrowsPerTrack() {
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    const auto round = [&](int i) {
        player.FileName = Path(i % 4 == 3 ? "damaged.ogg" : i % 2 ? "long.wav" : "short.wav");
        // Now and then the worker is too slow for the Open: the pipeline is
        // given up and freed later.
        const bool givenUp = i % 25 == 5;
        TPipelineWorker::DelayJobs(givenUp ? 1200 : 0);
        try {
            player.Open();
        } catch (const EMediaOutputTimeout&) {
            // Also what a machine far too slow for the deadlines gets.
            TPipelineWorker::DelayJobs(0);
            return;
        } catch (const EMCIDeviceError&) {
            QVERIFY(i % 4 == 3);
            return;
        }
        QVERIFY(!givenUp);
        player.Play();
        QElapsedTimer timer;
        timer.start();
        if (i % 2 == 0) {
            while (player.Mode() == mpPlaying && timer.elapsed() < 5000)
                QThread::msleep(1);
            QCOMPARE(player.Position(), player.Length());
        } else {
            while (player.Position() == 0 && timer.elapsed() < 5000)
                QThread::msleep(1);
        }
        player.Close();
        // A machine far too slow (a sanitizer's build) may not let it try.
        const std::optional<int> probed = ProbeMediaLength(Path("tone.flac"), [] { return true; });
        QVERIFY(probed == 1000 || probed == LengthNotTried);
    };
    // GStreamer's own threads and caches come with the first rounds.
    for (int i = 0; i < 8; ++i)
        round(i);
    const int descriptors = OpenDescriptors();
    const int threads = Threads();
    for (int i = 0; i < 200; ++i) {
        round(i);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(10000)));
    QVERIFY2(OpenDescriptors() <= descriptors + 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(descriptors).arg(OpenDescriptors())));
    // GLib keeps up to two unused threads of its pools for later tasks
    // (GStreamer's streaming threads come from there), and a given-up worker
    // leaves the book just before its thread ends: a few threads of slack,
    // where a thread left per track would be hundreds. Measured: 7 -> 10
    // after 10 rounds, 7 -> 9 after 200, 7 -> 8 after 400.
    QVERIFY2(Threads() <= threads + 4,
             qPrintable(QStringLiteral("%1 -> %2").arg(threads).arg(Threads())));
}

QTEST_GUILESS_MAIN(TestLifetime)
#include "test_lifetime.moc"

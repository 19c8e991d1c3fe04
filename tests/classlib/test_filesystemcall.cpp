// Calls into file systems on workers: the deadline since a call's last sign
// of life, counted in the time the worker could run, the refusal of further
// calls into a mount with a stuck one, the pump that ends a wait, a job's
// own calls and steps, and the mount a path belongs to.

#include "FileSystemCall.h"
#include "RunQueueWait.h"
#include "StuckCalls.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// A call that does not come back until it is let go.
struct TGate {
    std::atomic<bool> Open{false};
};

std::function<void()> HeldBy(std::shared_ptr<TGate> gate) {
    return [gate] {
        while (!gate->Open)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
}

// A call that sleeps in the kernel until it is let go, as one into a share
// that does not answer: a read of a pipe that nobody writes to yet.
struct TBlockedRead {
    int Fds[2] = {-1, -1};
    TBlockedRead() { QVERIFY(::pipe(Fds) == 0); }
    ~TBlockedRead() {
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
    void Release() { QCOMPARE(::write(Fds[1], "x", 1), ssize_t(1)); }
};

// Moves the calling thread to the processor cpu; the returned function moves
// it back.
std::function<void()> MoveTo(int cpu) {
    cpu_set_t before, there;
    ::pthread_getaffinity_np(::pthread_self(), sizeof before, &before);
    CPU_ZERO(&there);
    CPU_SET(cpu, &there);
    ::pthread_setaffinity_np(::pthread_self(), sizeof there, &there);
    return [before] { ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before); };
}

// Busy threads on one processor, which a worker that moves there has to
// share with them: it gets a small part of the processor's time and waits
// for it the rest of the time.
class TCrowdedProcessor {
public:
    static constexpr int Crowd = 8;
    TCrowdedProcessor() {
        cpu_set_t own;
        CPU_ZERO(&own);
        ::sched_getaffinity(0, sizeof own, &own);
        while (Cpu < CPU_SETSIZE - 1 && !CPU_ISSET(Cpu, &own))
            ++Cpu;
        for (int i = 0; i < Crowd; ++i)
            FThreads.emplace_back([this] {
                MoveTo(Cpu);
                while (!FQuit.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~TCrowdedProcessor() {
        FQuit = true;
        for (std::thread& thread : FThreads)
            thread.join();
    }
    int Cpu = 0;

private:
    std::vector<std::thread> FThreads;
    std::atomic<bool> FQuit{false};
};

} // namespace

class TestFileSystemCall : public QObject {
    Q_OBJECT

private slots:
    void stuckCallBlocksItsMountOnly();
    void starvedWorkerIsNotTakenForAHungCall();
    void callsThatKeepAnsweringRunToTheirEnd();
    void jobTellsItsStepsAndMakesItsOwnCalls();
    void pumpEndsTheWait();
    void scopedPumpServesTheScopesOwnCalls();
    void mountOfPath();
};

void TestFileSystemCall::stuckCallBlocksItsMountOnly() {
    auto gate = std::make_shared<TGate>();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(TFileSystemCalls::Run("/proc/held", HeldBy(gate)), TCallEnd::Stuck);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= TFileSystemCalls::DeadlineMs - 50 && waited < 3000,
             qPrintable(QString::number(waited)));

    // Further calls into the same mount are refused without running; other
    // mounts go on.
    std::atomic<int> ran{0};
    const auto count = [&ran] { ++ran; };
    QCOMPARE(TFileSystemCalls::Run("/proc/other", count), TCallEnd::Refused);
    QCOMPARE(TFileSystemCalls::Run("/proc", count), TCallEnd::Refused);
    QCOMPARE(ran.load(), 0);
    TCallEnd end = TCallEnd::Answered;
    QCOMPARE(CallFileSystem<int>("/", [] { return 7; }, {}, &end), std::optional<int>(7));
    QCOMPARE(end, TCallEnd::Answered);

    // Once the stuck call has come back, the mount is tried again.
    gate->Open = true;
    QVERIFY(NoneStuck());
    QCOMPARE(CallFileSystem<int>("/proc/x", [] { return 8; }, {}, &end), std::optional<int>(8));
}

void TestFileSystemCall::starvedWorkerIsNotTakenForAHungCall() {
    if (::access("/proc/thread-self/schedstat", R_OK) != 0)
        QSKIP("the kernel keeps no run-queue waits here");
    // Two calls on workers moved to a processor that eight busy threads
    // share: one works without a sign of life for longer than the deadline
    // of wall time, the other sleeps in the kernel and never comes back by
    // itself. The first waits for the processor most of the time and is
    // not given up; the second is, at its deadline.
    const TCrowdedProcessor crowd;
    constexpr qint64 WorksForMs = TFileSystemCalls::DeadlineMs * 13 / 10;
    struct TSlow {
        std::atomic<qint64> Ms{0}, WaitedMs{0};
    };
    auto slow = std::make_shared<TSlow>();
    auto read = std::make_shared<TBlockedRead>();
    QElapsedTimer clock;
    clock.start();
    const int cpu = crowd.Cpu;
    const auto working = TFileSystemCalls::Start("/", [cpu, slow] {
        const std::function<void()> back = MoveTo(cpu);
        const qint64 waitedBefore = OwnRunQueueWaitNs();
        QElapsedTimer own;
        own.start();
        while (own.elapsed() < WorksForMs) {
        }
        slow->Ms = own.elapsed();
        slow->WaitedMs = (OwnRunQueueWaitNs() - waitedBefore) / 1000000;
        back();
    });
    const auto hung = TFileSystemCalls::Start("/proc/held", [cpu, read] {
        const std::function<void()> back = MoveTo(cpu);
        char byte;
        (void)!::read(read->Fds[0], &byte, 1);
        back();
    });
    QVERIFY(working && hung);

    QCOMPARE(TFileSystemCalls::Wait({hung}), TCallEnd::Stuck);
    const qint64 stuckAfter = clock.elapsed();
    QVERIFY2(stuckAfter >= TFileSystemCalls::DeadlineMs - 50 && stuckAfter < WithinDeadlineMs,
             qPrintable(QString::number(stuckAfter)));
    QCOMPARE(TFileSystemCalls::Wait({working}), TCallEnd::Answered);
    QVERIFY2(slow->Ms >= WorksForMs && slow->WaitedMs > slow->Ms / 2,
             qPrintable(QStringLiteral("worked %1 ms, waited for the processor %2 ms: the "
                                       "worker must have been starved for this test to mean "
                                       "anything")
                            .arg(slow->Ms.load())
                            .arg(slow->WaitedMs.load())));
    read->Release();
    QVERIFY(NoneStuck());
}

void TestFileSystemCall::callsThatKeepAnsweringRunToTheirEnd() {
    // Five calls of a fifth of the deadline each: the whole job takes longer
    // than the deadline but is never stuck.
    const auto job = [] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(TFileSystemCalls::DeadlineMs / 5));
            TFileSystemCalls::Answered();
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    TCallEnd end = TCallEnd::Refused;
    QCOMPARE(CallFileSystem<bool>("/", job, {}, &end), std::optional<bool>(true));
    QCOMPARE(end, TCallEnd::Answered);
    QVERIFY(clock.elapsed() >= TFileSystemCalls::DeadlineMs);

    // The same work done by several calls at once, one wait for all.
    std::vector<std::shared_ptr<TFileSystemTask>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.push_back(TFileSystemCalls::Start("/", [job] { job(); }));
    QCOMPARE(TFileSystemCalls::Wait(tasks), TCallEnd::Answered);
}

void TestFileSystemCall::jobTellsItsStepsAndMakesItsOwnCalls() {
    // A job that goes through many files: each step's result is there when
    // its step is waited for, and its own calls run on its worker, each
    // with a deadline of its own: four of 0.3 deadlines each, in one step,
    // take longer than a deadline in all.
    constexpr int Steps = 200;
    constexpr int Calls = 4;
    struct TWork {
        int Squares[Steps] = {};
        std::thread::id Worker, Calls;
        bool CallsOnWorker = true;
        std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
    };
    auto work = std::make_shared<TWork>();
    const auto job = TFileSystemCalls::Start("/", [work] {
        work->Worker = std::this_thread::get_id();
        for (int i = 0; i < Steps; ++i) {
            work->Squares[i] = i * i;
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TFileSystemCalls::Stepped();
        }
        for (int i = 0; i < Calls; ++i) {
            const std::optional<std::thread::id> on = CallFileSystem<std::thread::id>("/", [] {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(TFileSystemCalls::DeadlineMs * 3 / 10));
                return std::this_thread::get_id();
            });
            work->CallsOnWorker = work->CallsOnWorker && on == work->Worker;
        }
        TFileSystemCalls::Stepped();
        HeldBy(work->Gate)(); // and then nothing more
    });
    QVERIFY(job);
    for (int i = 0; i < Steps; ++i) {
        QCOMPARE(TFileSystemCalls::WaitSteps(job, i + 1, i + 8), TCallEnd::Answered);
        QCOMPARE(work->Squares[i], i * i);
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(TFileSystemCalls::WaitSteps(job, Steps + 1, Steps + 1, [] { return true; }),
             TCallEnd::Answered);
    QVERIFY(clock.elapsed() > TFileSystemCalls::DeadlineMs);
    QVERIFY(work->CallsOnWorker);
    QCOMPARE(TFileSystemCalls::Steps(*job), Steps + 1);
    // A step that never comes: stuck at the deadline, with the steps told.
    QCOMPARE(TFileSystemCalls::WaitSteps(job, Steps + 2, Steps + 2), TCallEnd::Stuck);
    QCOMPARE(TFileSystemCalls::WaitSteps(job, Steps + 1, Steps + 2), TCallEnd::Answered);
    work->Gate->Open = true;
    QVERIFY(NoneStuck());
}

void TestFileSystemCall::pumpEndsTheWait() {
    auto gate = std::make_shared<TGate>();
    int pumps = 0;
    QElapsedTimer clock;
    clock.start();
    const TCallEnd end = TFileSystemCalls::Run("/sys/held", HeldBy(gate), [&] {
        return ++pumps < 3;
    });
    QCOMPARE(end, TCallEnd::Stopped);
    QCOMPARE(pumps, 3);
    QVERIFY(clock.elapsed() < TFileSystemCalls::DeadlineMs);
    // A call whose wait was stopped is not stuck (yet): its mount takes calls.
    QCOMPARE(TFileSystemCalls::Run("/sys/other", [] {}), TCallEnd::Answered);
    gate->Open = true;
    QVERIFY(NoneStuck());
}

void TestFileSystemCall::scopedPumpServesTheScopesOwnCalls() {
    auto gate = std::make_shared<TGate>();
    int pumps = 0;
    TCallEnd nested = TCallEnd::Refused;
    const TWaitPump pump = [&] {
        // A handler run by the pump that calls into a file system itself:
        // its wait is its own, not the scope's.
        if (++pumps == 2)
            nested = TFileSystemCalls::Run("/", [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
        return pumps < 5;
    };
    {
        const TWaitPumpScope scope(pump);
        QCOMPARE(TFileSystemCalls::Run("/sys/scoped", HeldBy(gate)), TCallEnd::Stopped);
    }
    QCOMPARE(nested, TCallEnd::Answered);
    QCOMPARE(pumps, 5);
    // Outside the scope a call waits without pumping.
    QCOMPARE(TFileSystemCalls::Run("/", [] {}), TCallEnd::Answered);
    QCOMPARE(pumps, 5);
    gate->Open = true;
    QVERIFY(NoneStuck());
}

void TestFileSystemCall::mountOfPath() {
    // Mount points that every Linux system has.
    QCOMPARE(TFileSystemCalls::MountOf("/proc/self/status"), QByteArray("/proc"));
    QCOMPARE(TFileSystemCalls::MountOf("/proc"), QByteArray("/proc"));
    QCOMPARE(TFileSystemCalls::MountOf("/"), QByteArray("/"));
    // A mount point is a whole path component.
    QVERIFY(TFileSystemCalls::MountOf("/procx/a") != "/proc");
    QCOMPARE(UnescapeMountPath("/mnt/a\\040b\\134c\\011"), QByteArray("/mnt/a b\\c\t"));
}

QTEST_GUILESS_MAIN(TestFileSystemCall)
#include "test_filesystemcall.moc"

// Calls into file systems on workers: the deadline since a call's last sign
// of life, the refusal of further calls into a mount with a stuck one, the
// pump that ends a wait, and the mount a path belongs to.

#include "FileSystemCall.h"
#include "StuckCalls.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

} // namespace

class TestFileSystemCall : public QObject {
    Q_OBJECT

private slots:
    void stuckCallBlocksItsMountOnly();
    void callsThatKeepAnsweringRunToTheirEnd();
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

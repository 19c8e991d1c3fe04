#pragma once
// Calls into a file system that may not answer: a network share whose server
// went away, a disk that spins up. The call runs on a worker thread while the
// caller waits, answering its window if it gives a pump. A call that has
// shown no sign of life for DeadlineMs counts as stuck: the caller stops
// waiting for it and it is left to finish (or never finish) on its own.
// While a call into a mount is stuck, further calls into that mount are
// refused at once, and so is every call while too many workers are stuck in
// all; a later call tries again once the stuck ones have come back.
//
// The deadline counts the time the call's worker could run: its wall time
// less the time it waited for a processor (RunQueueWait.h). Time the worker
// runs and time it sleeps in the kernel count, and a call that hangs in a
// file system that does not answer sleeps there, so it is given up after
// its deadline of wall time as before; time in which a starved machine
// gives the worker no processor does not count, so that a busy machine is
// not taken for a dead disk. A worker that is runnable when its deadline is
// due (it runs, or its current wait for a processor is not counted yet) is
// looked at again shortly, up to GiveUpAnywayMs of wall time; so is a call
// that no worker has taken yet, which has made no call at all.
//
// A call made by a job on its worker (a job that goes through many files)
// runs there and then, as part of that job: it is no hand-off, and its signs
// of life are the job's.
//
// The workers are never joined: their bookkeeping lives on the heap and is
// never freed, and they touch no static object, so the program can return
// from main while one of them is stuck. They block every signal, so that a
// signal meant for the process does not cut a call short. When the process
// ends, the kernel ends them with it: a call into a FUSE file system whose
// daemon has already taken the request is interrupted then, and the process
// is gone once the daemon answers the interrupt (as shares mounted with
// "intr" do) or its connection is aborted.

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Answers the caller's window once; false ends the wait early.
using TWaitPump = std::function<bool()>;

enum class TCallEnd {
    Answered, // every call came back
    Stuck,    // a call showed no sign of life within the deadline
    Refused,  // not started: its mount has a stuck call, or too many are stuck
    Stopped,  // the pump ended the wait
};

class TFileSystemTask;

class TFileSystemCalls {
public:
    static constexpr int DeadlineMs = 1000;
    // How often a waiting caller answers its window.
    static constexpr int PumpIntervalMs = 5;
    // Workers stuck in one mount, and in all, beyond which calls are refused.
    static constexpr int StuckPerMount = 1;
    static constexpr int StuckInAll = 16;
    // Calls running at once into one mount, and workers in all.
    static constexpr int RunningPerMount = 32;
    static constexpr int MaxWorkers = 64;
    // Wall time since the last sign of life after which a call is given up
    // even though its worker is still waiting for a processor.
    static constexpr int GiveUpAnywayMs = 10 * DeadlineMs;

    // Hands job to a worker as a call into the file system that holds path.
    // The job must own everything it touches (it may outlive the caller) and
    // should call Answered() after every call into the file system that came
    // back. Null when the call is refused. Calls started with a sibling share
    // its signs of life: several calls that ask the same file system at once
    // are stuck only when none of them answers, whoever waits behind whom.
    static std::shared_ptr<TFileSystemTask> Start(
        const QByteArray& path, std::function<void()> job,
        const std::shared_ptr<TFileSystemTask>& sibling = nullptr);

    // Waits for the tasks (all of them started; none null). Without a pump
    // the caller just waits. A task's work is visible to the caller once
    // Answered is returned. Stuck when every task still running is.
    static TCallEnd Wait(const std::vector<std::shared_ptr<TFileSystemTask>>& tasks,
                         const TWaitPump& pump = {});

    // A job that works through many files tells the end of each one with
    // Stepped() (also a sign of life), and its caller waits for a number of
    // steps rather than for the whole job, which goes on ahead meanwhile.
    // WaitSteps returns Answered once the job has told steps steps or has
    // ended (whatever it did is visible then); when it has to wait, it
    // sleeps until the job has told wakeAt steps (at least steps), or until
    // its pump is due, so that a caller that keeps up with the job is not
    // woken for every step.
    static TCallEnd WaitSteps(const std::shared_ptr<TFileSystemTask>& task, int steps,
                              int wakeAt, const TWaitPump& pump = {});
    // Told by a job on its worker; does nothing on other threads.
    static void Stepped();
    // The steps the job has told so far.
    static int Steps(const TFileSystemTask& task);

    // Start and Wait for a single job.
    static TCallEnd Run(const QByteArray& path, std::function<void()> job,
                        const TWaitPump& pump = {});

    // Told by a job on its worker: a call into the file system came back, so
    // its deadline starts again. A long listing whose calls keep answering
    // thus runs to its end. Does nothing on other threads.
    static void Answered();

    // Whether this thread is a worker running a job: its calls run inline.
    static bool OnWorker();

    // The mount point that holds path (absolute), by the longest match in
    // the mount table; "/" when none matches.
    static QByteArray MountOf(const QByteArray& path);

    // Calls still running that are stuck, for the tests.
    static int StuckCount();
};

// While it lives, the calls of this thread that are given no pump of their
// own wait with this one: for callers that reach the file system through
// code that knows of no window. Calls made by the handlers that the pump
// itself runs are not in the scope.
class TWaitPumpScope {
public:
    explicit TWaitPumpScope(const TWaitPump& pump);
    ~TWaitPumpScope();
    TWaitPumpScope(const TWaitPumpScope&) = delete;
    TWaitPumpScope& operator=(const TWaitPumpScope&) = delete;

private:
    const TWaitPump* FOuter;
};

// A call's result, or nothing when it did not come back in time (or was
// refused or stopped). call must own what it touches.
template <class R>
std::optional<R> CallFileSystem(const QByteArray& path, std::function<R()> call,
                                const TWaitPump& pump = {}, TCallEnd* end = nullptr) {
    auto result = std::make_shared<std::optional<R>>();
    const TCallEnd how = TFileSystemCalls::Run(
        path, [call = std::move(call), result] { *result = call(); }, pump);
    if (end)
        *end = how;
    if (how != TCallEnd::Answered)
        return std::nullopt;
    return std::move(*result);
}

// The mount point field of a mountinfo line's path, unescaped: blank, tab,
// newline and backslash are written as a backslash and three octal digits.
QByteArray UnescapeMountPath(QByteArrayView field);

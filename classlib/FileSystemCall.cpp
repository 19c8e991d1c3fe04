#include "FileSystemCall.h"

#include "RunQueueWait.h"

#include <QByteArrayList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

class TFileSystemTask {
public:
    std::function<void()> Job;
    QByteArray Mount;
    // ms on the monotonic clock; shared by the calls of one piece of work
    std::shared_ptr<std::atomic<qint64>> LastSign;
    // The worker's thread (0 until one takes the job) and its run-queue wait
    // (ns) at a moment no later than the last sign it gave.
    std::atomic<pid_t> Worker{0};
    std::atomic<qint64> WaitAtSign{0};
    std::atomic<int> Steps{0};
    // The caller wants to be woken once the job has told this many steps.
    std::atomic<int> WakeAt{std::numeric_limits<int>::max()};
    bool Done = false;    // under the workers' lock
    bool GivenUp = false; // under the workers' lock: found stuck, and so until done
};

namespace {

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A worker reads its own run-queue wait at most this often (a file read):
// the wait it keeps for its last sign is then at most this old, so a call
// is given up at most this much later than its deadline.
constexpr qint64 WaitSampleMs = 50;
thread_local qint64 WaitSampledAt = 0;

// The worker's sign of life, with its run-queue wait so far when the last
// one read is too old. The wait is stored after the sign: whoever sees the
// new wait sees the new sign too.
void Sign(TFileSystemTask& task, qint64 now, bool sample) {
    if (sample || now - WaitSampledAt >= WaitSampleMs) {
        const qint64 wait = OwnRunQueueWaitNs();
        WaitSampledAt = now;
        task.LastSign->store(now);
        task.WaitAtSign.store(wait);
        return;
    }
    task.LastSign->store(now);
}

// 0 when the task is stuck (it is then marked given up), otherwise the ms
// after which it is worth looking again. Under the workers' lock.
qint64 StuckIn(TFileSystemTask& task, qint64 now) {
    if (task.Done)
        return TFileSystemCalls::DeadlineMs;
    if (task.GivenUp)
        return 0;
    const qint64 waitAtSign = task.WaitAtSign.load();
    const qint64 since = now - task.LastSign->load();
    if (since <= TFileSystemCalls::DeadlineMs)
        return TFileSystemCalls::DeadlineMs - since + 1;
    const pid_t worker = task.Worker.load();
    if (since <= TFileSystemCalls::GiveUpAnywayMs) {
        // Not taken by a worker yet: no call has been made, the worker that
        // is to take it waits for a processor.
        if (worker == 0)
            return 10;
        if (const std::optional<TThreadWait> wait = ThreadWait(worker)) {
            // Runnable: it runs, or waits for a processor for a time not
            // counted yet; it is looked at again shortly.
            if (wait->Runnable)
                return 10;
            const qint64 couldRun = since - std::max<qint64>(0, wait->WaitNs - waitAtSign) / 1000000;
            if (couldRun <= TFileSystemCalls::DeadlineMs)
                return TFileSystemCalls::DeadlineMs - couldRun + 1;
        }
    }
    task.GivenUp = true;
    return 0;
}

// The mount points, re-read whenever the kernel tells that the mount table
// has changed; reading the table never touches the mounted file systems.
class TMountTable {
public:
    QByteArray MountOf(const QByteArray& path) {
        std::lock_guard guard(FLock);
        // The watch is opened before the table is read, so a change during the reading is reported
        // at the next call. While it cannot be opened, each call reads the table afresh.
        if (FWatch < 0 || Changed()) {
            if (FWatch < 0)
                FWatch = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            FPoints = Read();
        }
        QByteArray best = "/";
        // The longest mount point that ends at a component boundary wins: /mnt/a holds /mnt/a/x
        // but not /mnt/ab. Paths are compared as text, and one that matches nothing counts as "/".
        for (const QByteArray& point : FPoints)
            if (point.size() > best.size() && path.startsWith(point) &&
                (path.size() == point.size() || path.at(point.size()) == '/'))
                best = point;
        return best;
    }

private:
    // The table's file reports a change as an exceptional condition, once.
    bool Changed() const {
        pollfd watch{FWatch, POLLPRI, 0};
        return ::poll(&watch, 1, 0) != 0;
    }

    static std::vector<QByteArray> Read() {
        std::vector<QByteArray> points;
        const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return points;
        QByteArray data;
        char buffer[16384];
        constexpr qsizetype MaxBytes = 16 << 20;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || data.size() + n > MaxBytes)
                break;
            data.append(buffer, n);
        }
        ::close(fd);
        // "36 35 98:0 /mnt1 /mnt2 rw,noatime ...": the fifth word.
        for (const QByteArray& line : data.split('\n')) {
            // In the line above, start goes through 3, 6, 11 and 17, where the mount point begins;
            // a line with fewer than four spaces, such as the empty one after the last newline,
            // ends at -1.
            qsizetype start = 0;
            for (int word = 0; word < 4 && start >= 0; ++word) {
                start = line.indexOf(' ', start);
                if (start >= 0)
                    ++start;
            }
            if (start < 0)
                continue;
            qsizetype end = line.indexOf(' ', start);
            if (end < 0)
                end = line.size();
            const QByteArray point =
                UnescapeMountPath(QByteArrayView(line).sliced(start, end - start));
            if (point.startsWith('/'))
                points.push_back(point);
        }
        return points;
    }

    std::mutex FLock;
    int FWatch = -1; // kept open for the change reports
    std::vector<QByteArray> FPoints;
};

// The workers and what they run. Made once and never freed: a worker stuck
// in a file system may wake up at any time, also while the program ends.
class TWorkers {
public:
    std::shared_ptr<TFileSystemTask> Start(const QByteArray& mount, std::function<void()> job,
                                           const TFileSystemTask* sibling) {
        std::unique_lock guard(FLock);
        const qint64 now = NowMs();
        int stuckHere = 0, stuckInAll = 0, runningHere = 0;
        for (const std::shared_ptr<TFileSystemTask>& task : FRunning) {
            const bool here = task->Mount == mount;
            const bool stuck = StuckIn(*task, now) == 0;
            stuckHere += here && stuck;
            stuckInAll += stuck;
            runningHere += here;
        }
        if (stuckHere >= TFileSystemCalls::StuckPerMount ||
            stuckInAll >= TFileSystemCalls::StuckInAll ||
            runningHere >= TFileSystemCalls::RunningPerMount)
            return nullptr;
        if (FIdle == 0 && FThreads >= TFileSystemCalls::MaxWorkers)
            return nullptr;
        auto task = std::make_shared<TFileSystemTask>();
        task->Job = std::move(job);
        task->Mount = mount;
        task->LastSign = sibling ? sibling->LastSign : std::make_shared<std::atomic<qint64>>(now);
        FRunning.push_back(task);
        FQueue.push_back(task);
        if (FIdle > int(FQueue.size()) - 1) {
            FWork.notify_one();
        } else {
            ++FThreads;
            ++FIdle;
            guard.unlock();
            // The worker takes no signals meant for the process: on a share
            // that lets signals interrupt its calls, one would end a call
            // early. It starts with every signal blocked.
            sigset_t all, before;
            ::sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, &before);
            bool started = true;
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (...) {
                started = false; // no thread to be had: the call is refused
            }
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (!started) {
                guard.lock();
                --FThreads;
                --FIdle;
                // Unless a worker that came free meanwhile has taken it.
                const auto queued = std::find(FQueue.begin(), FQueue.end(), task);
                if (queued != FQueue.end()) {
                    FQueue.erase(queued);
                    FRunning.erase(std::find(FRunning.begin(), FRunning.end(), task));
                    return nullptr;
                }
            }
        }
        return task;
    }

    TCallEnd Wait(const std::vector<std::shared_ptr<TFileSystemTask>>& tasks,
                  const TWaitPump& pump) {
        return WaitUntil(tasks, pump, [&tasks] {
            return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task->Done; });
        });
    }

    TCallEnd WaitSteps(const std::shared_ptr<TFileSystemTask>& task, int steps, int wakeAt,
                       const TWaitPump& pump) {
        if (task->Steps.load(std::memory_order_acquire) >= steps)
            return TCallEnd::Answered;
        if (!pump)
            wakeAt = steps; // no pump wakes it otherwise
        // The job looks at WakeAt after every step and wakes the caller
        // under the lock, which the caller holds from its look at Steps
        // until it sleeps: no wake-up is lost.
        const TCallEnd end = WaitUntil({task}, pump, [&] {
            task->WakeAt.store(std::max(steps, wakeAt));
            return task->Done || task->Steps.load() >= steps;
        });
        task->WakeAt.store(std::numeric_limits<int>::max());
        return end;
    }

    void Stepped(TFileSystemTask& task) {
        const int steps = task.Steps.fetch_add(1) + 1;
        Sign(task, NowMs(), false);
        if (steps >= task.WakeAt.load()) {
            std::lock_guard guard(FLock);
            FDone.notify_all();
        }
    }

    int StuckCount() {
        std::lock_guard guard(FLock);
        const qint64 now = NowMs();
        return int(std::count_if(FRunning.begin(), FRunning.end(),
                                 [now](const auto& task) { return StuckIn(*task, now) == 0; }));
    }

    TMountTable Mounts;

private:
    // Waits until reached (looked at under the lock) or every task that is
    // not done is stuck, answering the pump meanwhile.
    template <class TReached>
    TCallEnd WaitUntil(const std::vector<std::shared_ptr<TFileSystemTask>>& tasks,
                       const TWaitPump& pump, const TReached& reached) {
        std::unique_lock guard(FLock);
        qint64 pumpAt = NowMs() + TFileSystemCalls::PumpIntervalMs;
        for (;;) {
            qint64 now = NowMs();
            if (pump && now >= pumpAt) {
                guard.unlock();
                const bool goOn = pump();
                guard.lock();
                if (!goOn)
                    return TCallEnd::Stopped;
                now = NowMs();
                pumpAt = now + TFileSystemCalls::PumpIntervalMs;
            }
            if (reached())
                return TCallEnd::Answered;
            // Stuck when every task still running is; the others are looked
            // at again when their deadline can next be due.
            bool allStuck = true;
            qint64 lookIn = std::numeric_limits<qint64>::max();
            for (const std::shared_ptr<TFileSystemTask>& task : tasks) {
                if (task->Done)
                    continue;
                const qint64 in = StuckIn(*task, now);
                if (in > 0) {
                    allStuck = false;
                    lookIn = std::min(lookIn, in);
                }
            }
            if (allStuck)
                return TCallEnd::Stuck;
            const qint64 dueAt =
                std::min(pump ? pumpAt : std::numeric_limits<qint64>::max(), now + lookIn);
            FDone.wait_for(guard, std::chrono::milliseconds(std::max<qint64>(1, dueAt - now)));
        }
    }

    // A worker: runs tasks as they come, and ends after a while without any.
    void Serve() {
        std::unique_lock guard(FLock);
        for (;;) {
            if (FQueue.empty() &&
                !FWork.wait_for(guard, std::chrono::seconds(30), [this] { return !FQueue.empty(); })) {
                --FIdle;
                --FThreads;
                return;
            }
            std::shared_ptr<TFileSystemTask> task = std::move(FQueue.front());
            FQueue.pop_front();
            --FIdle;
            guard.unlock();
            Current = task.get();
            // The deadline counts from here: the time the job waited for a
            // worker to get a processor is no time in a file system.
            task->Worker.store(OwnThreadId());
            Sign(*task, NowMs(), true);
            try {
                task->Job();
            } catch (...) {
            }
            Current = nullptr;
            task->Job = nullptr; // what the job owns goes here, not under the lock
            guard.lock();
            task->Done = true;
            FRunning.erase(std::find(FRunning.begin(), FRunning.end(), task));
            ++FIdle;
            FDone.notify_all();
        }
    }

public:
    // The task this thread is running; null outside a job, which makes Answered do nothing there.
    static thread_local TFileSystemTask* Current;

private:
    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<std::shared_ptr<TFileSystemTask>> FQueue;
    std::vector<std::shared_ptr<TFileSystemTask>> FRunning;
    int FThreads = 0;
    int FIdle = 0;
};

thread_local TFileSystemTask* TWorkers::Current = nullptr;

thread_local const TWaitPump* ScopedPump = nullptr;

TWorkers& Workers() {
    static TWorkers* const workers = new TWorkers; // never freed, see above
    return *workers;
}

} // namespace

std::shared_ptr<TFileSystemTask> TFileSystemCalls::Start(
    const QByteArray& path, std::function<void()> job,
    const std::shared_ptr<TFileSystemTask>& sibling) {
    TWorkers& workers = Workers();
    return workers.Start(workers.Mounts.MountOf(path), std::move(job), sibling.get());
}

TCallEnd TFileSystemCalls::Wait(const std::vector<std::shared_ptr<TFileSystemTask>>& tasks,
                                const TWaitPump& pump) {
    const TWaitPump& used = pump || !ScopedPump ? pump : *ScopedPump;
    if (!used)
        return Workers().Wait(tasks, used);
    // The handlers that the pump runs are not the scope's code: their calls
    // wait as they would without it.
    return Workers().Wait(tasks, [&used] {
        const TWaitPump* scoped = std::exchange(ScopedPump, nullptr);
        const bool goOn = used();
        ScopedPump = scoped;
        return goOn;
    });
}

// Keeps a pointer, so the pump must outlive the scope. Scopes nest per thread and must end in
// reverse order, each putting back the one it found.
TWaitPumpScope::TWaitPumpScope(const TWaitPump& pump) : FOuter(ScopedPump) {
    ScopedPump = &pump;
}

TWaitPumpScope::~TWaitPumpScope() {
    ScopedPump = FOuter;
}

TCallEnd TFileSystemCalls::Run(const QByteArray& path, std::function<void()> job,
                               const TWaitPump& pump) {
    if (TWorkers::Current) {
        // A job's own call: made right here, its deadline the job's.
        try {
            job();
        } catch (...) {
        }
        Answered();
        return TCallEnd::Answered;
    }
    std::shared_ptr<TFileSystemTask> task = Start(path, std::move(job));
    if (!task)
        return TCallEnd::Refused;
    return Wait({task}, pump);
}

void TFileSystemCalls::Answered() {
    if (TFileSystemTask* task = TWorkers::Current)
        Sign(*task, NowMs(), false);
}

bool TFileSystemCalls::OnWorker() {
    return TWorkers::Current != nullptr;
}

TCallEnd TFileSystemCalls::WaitSteps(const std::shared_ptr<TFileSystemTask>& task, int steps,
                                     int wakeAt, const TWaitPump& pump) {
    return Workers().WaitSteps(task, steps, wakeAt, pump);
}

void TFileSystemCalls::Stepped() {
    if (TFileSystemTask* task = TWorkers::Current)
        Workers().Stepped(*task);
}

int TFileSystemCalls::Steps(const TFileSystemTask& task) {
    return task.Steps.load(std::memory_order_acquire);
}

QByteArray TFileSystemCalls::MountOf(const QByteArray& path) {
    return Workers().Mounts.MountOf(path);
}

int TFileSystemCalls::StuckCount() {
    return Workers().StuckCount();
}

QByteArray UnescapeMountPath(QByteArrayView field) {
    QByteArray path;
    path.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            // The field \040 gives 4 << 3 = 32, a space. A first digit above 3 would not fit a
            // byte; such a sequence, or one cut short, is copied as it stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                path.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
                i += 3;
                continue;
            }
        }
        path.append(c);
    }
    return path;
}

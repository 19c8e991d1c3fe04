/*
 * Runs file system jobs on detached worker threads, so that a caller can give up on a call that
 * hangs. Start finds the mount point of the path, refuses the job when too much is running or
 * stuck, and otherwise queues it; Wait sleeps until all tasks are done, one goes too long without
 * a sign, or the pump asks to stop. A job reports progress through Answered. Giving up does not
 * end the job, so tasks are held by shared pointers and a job must own or share whatever it
 * touches.
 */
#include "FileSystemCall.h"

#include <QByteArrayList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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
    bool Done = false; // under the workers' lock
};

namespace {

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Call with the workers' lock held, as it reads Done. Exactly DeadlineMs without a sign is not yet
// stuck.
bool IsStuck(const TFileSystemTask& task, qint64 now) {
    return !task.Done && now - task.LastSign->load() > TFileSystemCalls::DeadlineMs;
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
        // A task whose caller gave up stays in FRunning until its job returns, so a share that
        // hangs goes on counting against the limits and new calls on it can be refused at once.
        for (const std::shared_ptr<TFileSystemTask>& task : FRunning) {
            const bool here = task->Mount == mount;
            const bool stuck = IsStuck(*task, now);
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
        // A sibling's sign is taken over as it stands, not renewed, and from then on progress by
        // one task counts for both. Otherwise the clock starts here, so time spent in the queue
        // counts.
        task->LastSign = sibling ? sibling->LastSign : std::make_shared<std::atomic<qint64>>(now);
        FRunning.push_back(task);
        FQueue.push_back(task);
        // FIdle includes workers already woken for earlier tasks, so it is compared with the tasks
        // queued before this one: 2 idle and 1 queued leave a worker free, 1 and 1 call for a new
        // thread.
        if (FIdle > int(FQueue.size()) - 1) {
            FWork.notify_one();
        } else {
            // Counted before the thread exists, because another Start may look meanwhile and Serve
            // takes one off FIdle with each task.
            ++FThreads;
            ++FIdle;
            guard.unlock();
            // The worker takes no signals meant for the process: on a share
            // that lets signals interrupt its calls, one would end a call
            // early. It starts with every signal blocked.
            sigset_t all, before;
            ::sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, &before);
            // A new thread inherits its maker's signal mask, so the caller's own mask is changed
            // around the creation and put back after it.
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
        std::unique_lock guard(FLock);
        qint64 pumpAt = NowMs() + TFileSystemCalls::PumpIntervalMs;
        for (;;) {
            qint64 now = NowMs();
            // The pump runs without the lock, so workers can finish and its handlers can start
            // calls of their own. A false from it ends the wait even if the tasks have finished
            // meanwhile.
            if (pump && now >= pumpAt) {
                guard.unlock();
                const bool goOn = pump();
                guard.lock();
                if (!goOn)
                    return TCallEnd::Stopped;
                now = NowMs();
                pumpAt = now + TFileSystemCalls::PumpIntervalMs;
            }
            bool all = true;
            qint64 dueAt = pump ? pumpAt : now + TFileSystemCalls::DeadlineMs;
            for (const std::shared_ptr<TFileSystemTask>& task : tasks) {
                if (task->Done)
                    continue;
                if (IsStuck(*task, now))
                    return TCallEnd::Stuck;
                all = false;
                // The extra millisecond takes the wake-up past the limit that IsStuck tests with a
                // plain greater-than. Answered wakes nobody: if a sign has moved the deadline, the
                // loop works out a new one.
                dueAt = std::min(dueAt, task->LastSign->load() + TFileSystemCalls::DeadlineMs + 1);
            }
            if (all)
                return TCallEnd::Answered;
            FDone.wait_for(guard, std::chrono::milliseconds(std::max<qint64>(1, dueAt - now)));
        }
    }

    int StuckCount() {
        std::lock_guard guard(FLock);
        const qint64 now = NowMs();
        return int(std::count_if(FRunning.begin(), FRunning.end(),
                                 [now](const auto& task) { return IsStuck(*task, now); }));
    }

    TMountTable Mounts;

private:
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
            // An exception leaving a thread would end the program; here a job that throws counts
            // as done, and Wait reports it as answered.
            try {
                task->Job();
            } catch (...) {
            }
            Current = nullptr;
            task->Job = nullptr; // what the job owns goes here, not under the lock
            guard.lock();
            // Set under the lock that Wait holds while it checks, so the notification cannot fall
            // between its check and its sleep. All waiters are woken since they share one
            // condition.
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
    std::shared_ptr<TFileSystemTask> task = Start(path, std::move(job));
    if (!task)
        return TCallEnd::Refused;
    // Stuck and Stopped can leave the job queued or running, so what it writes is complete only
    // after Answered.
    return Wait({task}, pump);
}

void TFileSystemCalls::Answered() {
    if (TFileSystemTask* task = TWorkers::Current)
        task->LastSign->store(NowMs());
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

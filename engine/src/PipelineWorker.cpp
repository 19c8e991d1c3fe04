#include "PipelineWorker.h"

#include <atomic>
#include <algorithm>
#include <map>

namespace {

std::atomic<int> LingeringWorkers{0};
std::atomic<int> JobDelayMs{0};

// When each lingering worker was given up.
std::mutex LingeringLock;
std::map<const void*, TDeadline> LingeringSince;

// Where a given-up worker reports that its last job is done; shared, as the
// worker may be gone before its waiter wakes.
struct TLastJob {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
};

} // namespace

TDeadline DeadlineIn(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

TPipelineWorker::TPipelineWorker() : FThread([this] { Loop(); }) {}

TPipelineWorker::~TPipelineWorker() {
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWork.notify_one();
    if (FThread.joinable())
        FThread.join();
}

std::uint64_t TPipelineWorker::Enqueue(std::function<void()> job) {
    FQueue.push_back(std::move(job));
    return ++FQueued;
}

bool TPipelineWorker::Run(std::function<void()> job, TDeadline deadline) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(FLock);
        ticket = Enqueue(std::move(job));
    }
    FWork.notify_one();
    return WaitFor(ticket, deadline);
}

bool TPipelineWorker::WaitFor(std::uint64_t ticket, TDeadline deadline) {
    std::unique_lock lock(FLock);
    return FDone.wait_until(lock, deadline, [&] { return FFinished >= ticket; });
}

void TPipelineWorker::Post(std::function<void()> job) {
    {
        std::lock_guard lock(FLock);
        if (FGivenUp || FQuit)
            return;
        Enqueue(std::move(job));
    }
    FWork.notify_one();
}

bool TPipelineWorker::GiveUp(std::unique_ptr<TPipelineWorker> worker, std::function<void()> last,
                             TDeadline deadline) {
    auto report = std::make_shared<TLastJob>();
    TPipelineWorker* w = worker.release();
    ++LingeringWorkers;
    {
        std::lock_guard lingering(LingeringLock);
        LingeringSince[w] = std::chrono::steady_clock::now();
    }
    {
        std::lock_guard lock(w->FLock);
        w->Enqueue([last = std::move(last), report, w] {
            last();
            {
                std::lock_guard lingering(LingeringLock);
                LingeringSince.erase(w);
            }
            --LingeringWorkers;
            std::lock_guard done(report->Lock);
            report->Finished = true;
            report->Done.notify_all();
        });
        w->FGivenUp = true;
        // From here on the thread owns the worker and deletes it at the end.
        w->FThread.detach();
        // Under the lock: the thread cannot end and delete itself before.
        w->FWork.notify_one();
    }
    std::unique_lock lock(report->Lock);
    return report->Done.wait_until(lock, deadline, [&] { return report->Finished; });
}

int TPipelineWorker::Lingering() {
    return LingeringWorkers.load();
}

std::chrono::milliseconds TPipelineWorker::LongestLingering() {
    std::lock_guard lingering(LingeringLock);
    TDeadline oldest = std::chrono::steady_clock::now();
    const TDeadline now = oldest;
    for (const auto& [worker, since] : LingeringSince)
        oldest = std::min(oldest, since);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest);
}

void TPipelineWorker::DelayJobs(int ms) {
    JobDelayMs = ms;
}

void TPipelineWorker::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(FLock);
            FWork.wait(lock, [&] { return !FQueue.empty() || FQuit || FGivenUp; });
            if (FQueue.empty()) {
                if (FGivenUp) {
                    lock.unlock();
                    delete this; // detached: nobody else refers to it any more
                    return;
                }
                return; // FQuit: the destructor joins
            }
            job = std::move(FQueue.front());
            FQueue.pop_front();
        }
        if (const int delay = JobDelayMs.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        job();
        {
            std::lock_guard lock(FLock);
            ++FFinished;
        }
        FDone.notify_all();
    }
}

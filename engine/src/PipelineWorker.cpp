#include "PipelineWorker.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace {

std::atomic<int> JobDelayMs{0};

struct TLingering {
    TDeadline Since; // when it was given up
    std::string Output;
};

// The workers given up whose last job has not finished. Never freed: a
// worker may finish after main has returned and static objects are gone.
struct TLingeringBook {
    std::mutex Lock;
    std::condition_variable Emptied;
    std::map<const TPipelineWorker*, TLingering> Workers;
};

TLingeringBook& Book() {
    static TLingeringBook* const book = new TLingeringBook;
    return *book;
}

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
                             TDeadline deadline, const std::string& output) {
    auto report = std::make_shared<TLastJob>();
    TPipelineWorker* w = worker.release();
    {
        TLingeringBook& book = Book();
        std::lock_guard lingering(book.Lock);
        book.Workers[w] = {std::chrono::steady_clock::now(), output};
    }
    {
        std::lock_guard lock(w->FLock);
        w->Enqueue([last = std::move(last), report, w] {
            last();
            {
                TLingeringBook& book = Book();
                std::lock_guard lingering(book.Lock);
                book.Workers.erase(w);
                if (book.Workers.empty())
                    book.Emptied.notify_all();
            }
            std::lock_guard done(report->Lock);
            report->Finished = true;
            report->Done.notify_all();
        });
        w->FGivenUp = true;
    }
    w->FWork.notify_one();
    bool finished;
    {
        std::unique_lock lock(report->Lock);
        finished = report->Done.wait_until(lock, deadline, [&] { return report->Finished; });
    }
    if (!finished) {
        std::lock_guard lock(w->FLock);
        // Still running its queue: from here on the thread owns the worker.
        // (Should the last job have finished just now, the thread is still
        // on its way to the check below and sees the flag there.)
        if (w->FQueue.empty() && w->FFinished == w->FQueued) {
            finished = true; // done after all: joined below
        } else {
            w->FAbandoned = true;
            w->FThread.detach();
            return false;
        }
    }
    // The thread ends once the queue is empty; it no longer touches w.
    w->FThread.join();
    delete w;
    return finished;
}

int TPipelineWorker::Lingering(const std::string& output) {
    TLingeringBook& book = Book();
    std::lock_guard lingering(book.Lock);
    return int(std::count_if(book.Workers.begin(), book.Workers.end(),
                             [&](const auto& entry) { return entry.second.Output == output; }));
}

int TPipelineWorker::Lingering() {
    TLingeringBook& book = Book();
    std::lock_guard lingering(book.Lock);
    return int(book.Workers.size());
}

std::chrono::milliseconds TPipelineWorker::LongestLingering(const std::string& output) {
    TLingeringBook& book = Book();
    std::lock_guard lingering(book.Lock);
    const TDeadline now = std::chrono::steady_clock::now();
    TDeadline oldest = now;
    for (const auto& [worker, entry] : book.Workers)
        if (entry.Output == output)
            oldest = std::min(oldest, entry.Since);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest);
}

bool TPipelineWorker::WaitForLingering(TDeadline deadline) {
    TLingeringBook& book = Book();
    std::unique_lock lingering(book.Lock);
    return book.Emptied.wait_until(lingering, deadline, [&] { return book.Workers.empty(); });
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
                if (FAbandoned) {
                    lock.unlock();
                    delete this; // detached: nobody else refers to it any more
                }
                return; // otherwise its owner joins
            }
            job = std::move(FQueue.front());
            FQueue.pop_front();
        }
        if (const int delay = JobDelayMs.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        job();
        // The job's captures (a pipeline's last references) go here, on the
        // worker, before the job counts as finished.
        job = nullptr;
        {
            std::lock_guard lock(FLock);
            ++FFinished;
        }
        FDone.notify_all();
    }
}

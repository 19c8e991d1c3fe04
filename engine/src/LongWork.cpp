#include "LongWork.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What the calling thread and the job's thread share; the job's thread
// holds it too, so an abandoned job still has it when the caller is gone.
struct TShared {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    std::exception_ptr Failure;
    std::atomic<bool> Cancel{false};
};

} // namespace

bool TLongWork::Run(const std::function<void(const std::atomic<bool>& cancel)>& job) {
    FGivenUp = FGivenUp || FDecline;
    if (FGivenUp)
        return false;
    if (!FPump) {
        std::atomic<bool> cancel{false};
        job(cancel);
        return true;
    }
    return Pumped([&job](const std::atomic<bool>& cancel) { job(cancel); }, false);
}

bool TLongWork::RunOwned(std::function<void()> job) {
    FGivenUp = FGivenUp || FDecline;
    if (FGivenUp)
        return false;
    if (!FPump) {
        job();
        return true;
    }
    return Pumped([job = std::move(job)](const std::atomic<bool>&) { job(); }, true);
}

bool TLongWork::Pumped(std::function<void(const std::atomic<bool>&)> job, bool abandon) {
    auto shared = std::make_shared<TShared>();
    std::thread worker([shared, job = std::move(job)] {
        try {
            job(shared->Cancel);
        } catch (...) {
            shared->Failure = std::current_exception();
        }
        std::lock_guard guard(shared->Lock);
        shared->Done = true;
        shared->Finished.notify_one();
    });
    // A job that looks at its cancel flag is waited for; one that owns all
    // it touches is left to finish on its own (it is never waited for).
    const auto cancelled = [&] {
        shared->Cancel = true;
        if (abandon)
            worker.detach();
        else
            worker.join();
    };
    for (;;) {
        {
            std::unique_lock guard(shared->Lock);
            if (shared->Finished.wait_for(guard, std::chrono::milliseconds(PumpIntervalMs),
                                          [&] { return shared->Done; }))
                break;
        }
        bool goOn = false;
        try {
            goOn = FPump();
        } catch (...) {
            cancelled();
            throw;
        }
        if (!goOn) {
            cancelled();
            FGivenUp = true;
            return false;
        }
    }
    worker.join();
    if (shared->Failure)
        std::rethrow_exception(shared->Failure);
    return true;
}

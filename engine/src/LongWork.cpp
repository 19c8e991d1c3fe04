#include "LongWork.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

bool TLongWork::Run(const std::function<void(const std::atomic<bool>& cancel)>& job) {
    if (FGivenUp)
        return false;
    std::atomic<bool> cancel{false};
    if (!FPump) {
        job(cancel);
        return true;
    }

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job(cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done = true;
        finished.notify_one();
    });
    // The worker lives no longer than this call: every path below joins it.
    for (;;) {
        {
            std::unique_lock guard(lock);
            if (finished.wait_for(guard, std::chrono::milliseconds(PumpIntervalMs),
                                  [&] { return done; }))
                break;
        }
        bool goOn = false;
        try {
            goOn = FPump();
        } catch (...) {
            cancel = true;
            worker.join();
            throw;
        }
        if (!goOn) {
            cancel = true;
            worker.join();
            FGivenUp = true;
            return false;
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

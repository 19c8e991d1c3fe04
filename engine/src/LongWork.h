#pragma once
// Work that may take longer than a few milliseconds (walking the frames of a
// long file, opening a file in a player of its own), done either right away
// or on a worker thread while the calling thread keeps answering its window.

#include <atomic>
#include <functional>

class TLongWork {
public:
    // Answers the caller's window once; false asks the work to give up.
    using TPump = std::function<bool()>;

    // Without a pump the work runs right away on the calling thread.
    explicit TLongWork(TPump pump = {}) : FPump(std::move(pump)) {}

    // Work that declines: every Run gives up at once without running its
    // job (and GivenUp is true from then on), for callers that want only
    // what needs no long work.
    static TLongWork Declining() {
        TLongWork work;
        work.FDecline = true;
        return work;
    }

    // Runs job to its end and returns true. With a pump the job runs on a
    // worker thread while this thread calls the pump every PumpInterval;
    // when the pump returns false the job's cancel flag is set, the job is
    // waited for (it looks at the flag now and then, or is bounded by
    // itself) and Run returns false, as does every later Run. An exception
    // of the job reaches the caller.
    bool Run(const std::function<void(const std::atomic<bool>& cancel)>& job);
    // The same for a job that ignores the cancel and owns everything it
    // touches (captured by value): when the pump returns false the job is
    // abandoned, finishing on its own whenever it does, and Run returns at
    // once.
    bool RunOwned(std::function<void()> job);

    bool GivenUp() const { return FGivenUp; }

    static constexpr int PumpIntervalMs = 5;

private:
    bool Pumped(std::function<void(const std::atomic<bool>&)> job, bool abandon);

    TPump FPump;
    bool FDecline = false;
    bool FGivenUp = false;
};

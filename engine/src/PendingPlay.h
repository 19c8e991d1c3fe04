#pragma once
// A Play handed to a pipeline's worker. Its caller waits for the outcome
// until its deadline; when the machine is slow, the play stays pending past
// that and runs when the worker gets to it. The worker reports here how it
// went; the owner may call the play off at any time. Called off before it
// began, the job does nothing; called off while it was starting the
// pipeline, the job pauses it again at once, in the same job, so that no
// other queued job (nor a test's delay of jobs) lets it play in between.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class TPendingPlay {
public:
    using TSteady = std::chrono::steady_clock;
    using TDeadline = TSteady::time_point;

    enum class TState {
        Queued,     // the job has not begun
        Running,    // the job is starting the pipeline
        CallingOff, // called off while running: the job pauses it after
        Playing,    // it plays, since PlayingSince()
        Failed,     // the pipeline did not start (or did not pause again)
        Off,        // called off: the pipeline rests (at RestedAt(), when known)
    };

    // Worker side: the job. ready: whether the pipeline was built; play
    // starts it (false on failure); pause stops it again and tells where it
    // rests, ns (-1 when it could not).
    void Run(bool ready, const std::function<bool()>& play,
             const std::function<std::int64_t()>& pause);

    // Owner side.
    // Waits until the job has an outcome (Playing, Failed, Off) or until
    // deadline; the state then.
    TState Await(TDeadline deadline);
    // Calls the play off and waits, until deadline at most, for the job to
    // have left the pipeline at rest; the state then: Off when it rests,
    // Playing when it played before the call, Failed, or Running /
    // CallingOff when the job did not finish by deadline (it pauses the
    // pipeline as soon as it has started it).
    TState CallOff(TDeadline deadline);
    TState State();
    // Playing: when the pipeline reached PLAYING.
    TSteady::time_point PlayingSince();
    // Off: where the pipeline rests, ns; -1 when it never played.
    std::int64_t RestedAt();

private:
    static bool Settled(TState state) {
        return state == TState::Playing || state == TState::Failed || state == TState::Off;
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    TState FState = TState::Queued;
    TSteady::time_point FPlayingSince;
    std::int64_t FRestedAt = -1;
};

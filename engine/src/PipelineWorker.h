#pragma once
// A thread of its own for the calls into GStreamer that can block: state
// changes and seeks wait inside the audio sink, and a sound server that
// stops answering holds them for tens of seconds or for ever. The UI thread
// hands a job over and waits for it only until a deadline; a worker whose
// job overran is given up: it finishes its queue (the last job frees the
// pipeline). A worker whose last job is done by the give-up's deadline is
// joined there; one that overran lingers, and its thread ends and deletes
// it whenever the sink lets go.
//
// What a lingering worker touches after its owner has let go (the list of
// lingering workers, their count) is allocated once and never freed, so
// that it is still there when the worker ends after main has returned.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using TDeadline = std::chrono::steady_clock::time_point;

// The point in time ms from now.
TDeadline DeadlineIn(int ms);

class TPipelineWorker {
public:
    TPipelineWorker();
    // Only for a worker that was never given up: ends the thread after the
    // queued jobs.
    ~TPipelineWorker();
    TPipelineWorker(const TPipelineWorker&) = delete;
    TPipelineWorker& operator=(const TPipelineWorker&) = delete;

    // Runs job after the queued ones; true when it has finished by deadline.
    // Otherwise it still runs, later, and the caller must give the worker up.
    bool Run(std::function<void()> job, TDeadline deadline);
    // Queues job without waiting; ignored once the worker is given up. Safe
    // from any thread.
    void Post(std::function<void()> job);

    // Gives the worker up: last runs after the queued jobs. True when last
    // finished by deadline: the thread has then been joined and the worker
    // deleted. Otherwise the worker lingers, counted against output (the
    // audio output its pipeline plays to), until last has run; then its
    // thread ends and deletes it.
    static bool GiveUp(std::unique_ptr<TPipelineWorker> worker, std::function<void()> last,
                       TDeadline deadline, const std::string& output = {});
    // Workers given up for output whose last job has not finished yet.
    static int Lingering(const std::string& output);
    // All of them, whatever their output.
    static int Lingering();
    // How long ago the longest-lingering of output's workers was given up;
    // zero when none lingers.
    static std::chrono::milliseconds LongestLingering(const std::string& output);
    // Waits until no worker lingers, or until deadline; true when none does.
    static bool WaitForLingering(TDeadline deadline);

    // Tests: every job waits ms before it runs, as on a machine too busy to
    // run the worker (0: no wait).
    static void DelayJobs(int ms);

private:
    void Loop();
    // Queues job and returns its ticket; the caller holds FLock.
    std::uint64_t Enqueue(std::function<void()> job);
    bool WaitFor(std::uint64_t ticket, TDeadline deadline);

    std::mutex FLock;
    std::condition_variable FWork; // a job was queued
    std::condition_variable FDone; // a job finished
    std::deque<std::function<void()>> FQueue;
    std::uint64_t FQueued = 0;   // tickets handed out
    std::uint64_t FFinished = 0; // jobs finished, in order
    bool FGivenUp = false;
    bool FAbandoned = false; // given up and let go: the thread deletes the worker
    bool FQuit = false;
    std::thread FThread;
};

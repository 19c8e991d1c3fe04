// A worker given up while its job still blocks, and main returning before
// the job ends: the worker finishes while the process runs its exit (after
// every static object has been destroyed) and must touch nothing the exit
// has freed. Run under AddressSanitizer and ThreadSanitizer, this program
// fails with their report when it does; otherwise it exits with 0.

#include "PipelineWorker.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Holds the worker's job until the exit opens it. Never freed.
struct TGate {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = false;
};
TGate* const Gate = new TGate;

// Runs after every static destructor (registered before any of them was
// constructed): lets the job end and waits, bounded, until the worker has
// taken itself off the books.
void OpenGateAtExit() {
    {
        std::lock_guard lock(Gate->Lock);
        Gate->Open = true;
    }
    Gate->Opened.notify_all();
    if (!TPipelineWorker::WaitForLingering(DeadlineIn(5000))) {
        std::fputs("the given-up worker did not end\n", stderr);
        std::_Exit(1);
    }
}

__attribute__((constructor(101))) void RegisterFirst() {
    std::atexit(OpenGateAtExit);
}

} // namespace

int main() {
    auto blocked = std::make_unique<TPipelineWorker>();
    if (blocked->Run(
            [] {
                std::unique_lock lock(Gate->Lock);
                Gate->Opened.wait(lock, [] { return Gate->Open; });
            },
            DeadlineIn(20))) {
        std::fputs("the blocked job finished\n", stderr);
        return 1;
    }
    if (TPipelineWorker::GiveUp(std::move(blocked), [] {}, DeadlineIn(20), "output")) {
        std::fputs("a blocked worker was given up in time\n", stderr);
        return 1;
    }
    if (TPipelineWorker::Lingering("output") != 1 || TPipelineWorker::Lingering("other") != 0) {
        std::fputs("the given-up worker is not counted against its output\n", stderr);
        return 1;
    }
    return 0;
}

/*
 * Carries one start of playback from request to outcome while other threads wait for it or call it
 * off. Run drives FState under FLock and wakes waiters through FChanged; CallOff only changes the
 * state, leaving any pause to Run.
 */
#include "PendingPlay.h"

void TPendingPlay::Run(bool ready, const std::function<bool()>& play,
                       const std::function<std::int64_t()>& pause) {
    {
        std::lock_guard lock(FLock);
        if (FState != TState::Queued)
            return; // called off before it began
        FState = ready ? TState::Running : TState::Failed;
    }
    if (!ready) {
        FChanged.notify_all();
        return;
    }
    // Called without FLock, so CallOff can mark CallingOff while play is still busy.
    const bool playing = play();
    const TSteady::time_point since = TSteady::now();
    bool pauseAgain = false;
    {
        std::lock_guard lock(FLock);
        // A failed play ends as Failed even if called off, with nothing to pause.
        pauseAgain = playing && FState == TState::CallingOff;
        if (!playing)
            FState = TState::Failed;
        else if (!pauseAgain) {
            FState = TState::Playing;
            FPlayingSince = since;
        }
    }
    if (pauseAgain) {
        const std::int64_t at = pause();
        std::lock_guard lock(FLock);
        // A negative result from pause means Failed; 0 still counts as Off.
        FState = at >= 0 ? TState::Off : TState::Failed;
        FRestedAt = at;
    }
    FChanged.notify_all();
}

TPendingPlay::TState TPendingPlay::Await(TDeadline deadline) {
    std::unique_lock lock(FLock);
    // On timeout the unsettled state is returned.
    FChanged.wait_until(lock, deadline, [&] { return Settled(FState); });
    return FState;
}

TPendingPlay::TState TPendingPlay::CallOff(TDeadline deadline) {
    std::unique_lock lock(FLock);
    // From Queued, a later Run returns without calling play.
    if (FState == TState::Queued)
        FState = TState::Off;
    else if (FState == TState::Running)
        FState = TState::CallingOff;
    FChanged.wait_until(lock, deadline, [&] { return Settled(FState); });
    return FState;
}

TPendingPlay::TState TPendingPlay::State() {
    std::lock_guard lock(FLock);
    return FState;
}

TPendingPlay::TSteady::time_point TPendingPlay::PlayingSince() {
    std::lock_guard lock(FLock);
    return FPlayingSince;
}

std::int64_t TPendingPlay::RestedAt() {
    std::lock_guard lock(FLock);
    return FRestedAt;
}

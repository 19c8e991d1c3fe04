#include "TickPace.h"

#include <algorithm>

std::chrono::milliseconds TTickPace::Period() const {
    return std::chrono::milliseconds(std::max(FInterval, FloorMs));
}

void TTickPace::SetInterval(int ms, TTime now) {
    FInterval = ms;
    // As the platform does: a running timer starts its interval afresh.
    if (FEnabled && FDue)
        FDue = now + Period();
}

void TTickPace::SetEnabled(bool enabled, TTime now) {
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    FDue.reset();
    if (!enabled)
        return;
    if (FSleepy) {
        FAwake = true;
        Wake(now);
    } else {
        FDue = now + Period();
    }
}

// A period after the tick that was due at was; a tick that came later than
// that is not made up for by ticks in a row, the pace starts afresh.
TTickPace::TTime TTickPace::NextAfter(TTime was, TTime now) const {
    const TTime next = was + Period();
    return next > now ? next : now + Period();
}

void TTickPace::Began(TTime now) {
    // Due at a period after the tick that was due, so that the pace does not
    // drift by the time each tick takes to come.
    const TTime was = FDue && *FDue <= now ? *FDue : now;
    FBegun = now;
    FWokenInTick = false;
    if (!FEnabled || (FSleepy && !FAwake)) {
        FDue.reset();
        return;
    }
    FDue = NextAfter(was, now);
}

void TTickPace::Ended(TTime now, bool watching) {
    if (!FEnabled || !FSleepy)
        return;
    FAwake = watching || FWokenInTick;
    if (!FAwake) {
        FDue.reset();
        return;
    }
    if (!FDue)
        FDue = NextAfter(FBegun.value_or(now), now);
}

void TTickPace::Wake(TTime now) {
    if (!FEnabled || !FSleepy)
        return;
    FWokenInTick = true;
    const TTime floor = FBegun ? *FBegun + std::chrono::milliseconds(FloorMs) : now;
    const TTime soonest = floor > now ? floor : now;
    if (!FDue || soonest < *FDue)
        FDue = soonest;
}

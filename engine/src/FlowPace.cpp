/*
 * Keeps a ring of recent gaps and a running piece length, and publishes the larger as the wait.
 */
#include "FlowPace.h"

#include <algorithm>

void TFlowPace::Note(std::int64_t gapNs, std::int64_t durationNs) {
    const std::int64_t duration = std::clamp<std::int64_t>(durationNs, 0, StoppedNs);
    // Three 10 ms buffers 2 ms apart make a 30 ms piece; a 20 ms gap starts a new one.
    FPieceNs =
        gapNs >= 0 && gapNs < PieceGapNs ? std::min(FPieceNs + duration, StoppedNs) : duration;
    if (gapNs >= 0 && gapNs < StoppedNs) {
        FGaps[FNext] = gapNs;
        FNext = (FNext + 1) % Remembered;
        FLongestGap = *std::max_element(FGaps.begin(), FGaps.end());
    }
    FWait.store(std::max(FLongestGap, FPieceNs), std::memory_order_relaxed);
}

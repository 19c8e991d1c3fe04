#include "PositionEstimate.h"

#include <algorithm>

namespace {

constexpr std::int64_t MsNs = 1000000;

std::int64_t Ns(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

} // namespace

void TPositionEstimate::Start(std::int64_t positionNs, std::int64_t lengthNs,
                              TSteady::time_point at) {
    FLengthNs = std::max<std::int64_t>(lengthNs, 0);
    FStartNs = std::clamp<std::int64_t>(positionNs, 0, FLengthNs);
    FStartedAt = FAskedAt = at;
    FReportedNs = FStartNs;
    FAnswered = false;
    FMovingAnswers = false;
}

// No output plays faster than real time: a sink that tells where its last
// buffer ends rather than what was heard is held back.
std::int64_t TPositionEstimate::Clamp(std::int64_t ns, TSteady::time_point now) const {
    return std::min({ns, FStartNs + Ns(now - FStartedAt), FLengthNs});
}

bool TPositionEstimate::Due(TSteady::time_point now, bool followerStreams, bool stalled) const {
    if (stalled)
        return false;
    const bool dense = !FMovingAnswers || followerStreams ||
                       FReportedNs >= FLengthNs - std::int64_t(NearEndMs) * MsNs;
    return now - FAskedAt >= std::chrono::milliseconds(dense ? DenseAskMs : SparseAskMs);
}

void TPositionEstimate::Answer(std::int64_t positionNs, TSteady::time_point now) {
    FAskedAt = now;
    if (positionNs < 0) {
        // Not known: nothing to carry on from until two answers again show
        // the output moving.
        FAnswered = FMovingAnswers = false;
        return;
    }
    const std::int64_t answer = Clamp(positionNs, now);
    FMovingAnswers = FAnswered && answer > FAnswerNs;
    FAnswered = true;
    FAnswerNs = answer;
    FAnsweredAt = now;
    FReportedNs = std::max(FReportedNs, answer);
}

void TPositionEstimate::Ended() {
    FReportedNs = FLengthNs;
}

std::int64_t TPositionEstimate::At(TSteady::time_point now, bool stalled) {
    if (stalled) {
        // What the output plays once it goes on is asked before the clock
        // carries the position on again.
        FAnswered = FMovingAnswers = false;
        return FReportedNs;
    }
    if (FMovingAnswers) {
        const std::int64_t carried = std::min(Clamp(FAnswerNs + Ns(now - FAnsweredAt), now),
                                              FLengthNs - std::int64_t(NearEndMs) * MsNs);
        FReportedNs = std::max(FReportedNs, carried);
    }
    return FReportedNs;
}

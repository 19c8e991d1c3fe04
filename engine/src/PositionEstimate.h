#pragma once
// The position of a playing file between two answers of its pipeline.
//
// Asking the pipeline where its output is costs a walk through the bin and
// a look at the sound server's stream; the window reads the position
// several times every 10 ms. Far from the end one answer serves for a while:
// in between, the position runs on with the monotonic clock from the last
// answer that showed the output moving. Where exactness matters the
// pipeline is asked on every call (at most every DenseAskMs): within
// NearEndMs of the length (the end is taken from the answers alone, so the
// clock never carries the position into that last stretch), while the file
// that follows streams into the output (the moment its first sample is
// heard ends this file), and from a start until an answer shows the output
// moving again (after a Play, a seek, a stall, the output opened anew).
//
// Whatever is answered, the position reported never goes back within a
// track (an answer behind it holds it until the output catches up), never
// runs ahead of the time since the Play from where it began, stands still
// while the output is stalled, and stops at the length.
//
// A pure class: the owner passes the time, the stall and the pipeline's
// answers in; it asks the pipeline only when Due says so.

#include <chrono>
#include <cstdint>

class TPositionEstimate {
public:
    using TSteady = std::chrono::steady_clock;

    // How long an answer serves far from the end, ms.
    static constexpr int SparseAskMs = 200;
    // How often the pipeline is asked at most where every call asks, ms.
    static constexpr int DenseAskMs = 4;
    // The last stretch of a file where every call asks, ms.
    static constexpr int NearEndMs = 500;

    // Playing begins at positionNs at time at; the file is lengthNs long.
    void Start(std::int64_t positionNs, std::int64_t lengthNs, TSteady::time_point at);
    // Whether the pipeline must be asked now. followerStreams: the file
    // that follows has begun to stream into the output; stalled: the
    // output plays nothing meanwhile (its answer would say nothing).
    bool Due(TSteady::time_point now, bool followerStreams, bool stalled) const;
    // The pipeline answered positionNs at now; < 0: it cannot tell (also
    // while its output is opened anew), and the position holds until its
    // answers show the output moving again.
    void Answer(std::int64_t positionNs, TSteady::time_point now);
    // The output played this file to its last sample.
    void Ended();
    // The position at now; stalled: the output plays nothing meanwhile.
    // Returns Reported().
    std::int64_t At(TSteady::time_point now, bool stalled);

    // The position last reported, ns.
    std::int64_t Reported() const { return FReportedNs; }

private:
    std::int64_t Clamp(std::int64_t ns, TSteady::time_point now) const;

    std::int64_t FStartNs = 0;
    std::int64_t FLengthNs = 0;
    TSteady::time_point FStartedAt;
    std::int64_t FReportedNs = 0;
    // The last answer and when it came; whether the one before it was
    // behind it (the output moves), so that the clock may carry it on.
    bool FAnswered = false;
    bool FMovingAnswers = false;
    std::int64_t FAnswerNs = 0;
    TSteady::time_point FAnsweredAt;
    TSteady::time_point FAskedAt;
};

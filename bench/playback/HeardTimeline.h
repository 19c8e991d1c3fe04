#pragma once
// When the default output's sound was heard, on the steady clock: records
// the default sink's monitor (parecord) and keeps, for every 10 ms, whether
// it sounded and how often it crossed zero (which tells the soak's tones
// apart). A sample's time comes from its count (the sink plays at a
// steady rate), set off by the earliest that any sample arrived, so a
// recorder that is late to read (a busy machine) moves nothing. The
// recorder asks for 10 ms of latency unless told otherwise, which also keeps
// a null sink from rendering further ahead of what it plays.

#include <QObject>
#include <QProcess>

#include <cstdint>
#include <utility>
#include <vector>

class THeardTimeline : public QObject {
public:
    static constexpr int Rate = 8000;
    static constexpr int WindowMs = 10;

    // Starts the recorder and waits until it records; false (with its
    // reason on stderr) when it does not. A recorder that asks for more
    // latency leaves the sink to render as far ahead as it would alone.
    bool Start(int latencyMs = 10);
    // Reads what is left and stops the recorder.
    void Stop();

    // The first window that sounded from fromNs on (steady clock), before
    // untilNs; -1 when none.
    std::int64_t FirstSound(std::int64_t fromNs, std::int64_t untilNs) const;
    // The first window that was silent from fromNs on, before untilNs; -1
    // when none.
    std::int64_t FirstSilence(std::int64_t fromNs, std::int64_t untilNs) const;
    // The end of the last window that sounded before untilNs, from fromNs
    // on; -1 when none.
    std::int64_t LastSoundEnd(std::int64_t fromNs, std::int64_t untilNs) const;
    // The same for the windows that sounded with a tone of hz (within one
    // zero crossing per window of it): a track's own sound, not that of a
    // file after it.
    std::int64_t LastToneEnd(std::int64_t fromNs, std::int64_t untilNs, double hz) const;
    // The first window from fromNs on, before untilNs, that sounded with a
    // tone of hz; -1 when none.
    std::int64_t FirstTone(std::int64_t fromNs, std::int64_t untilNs, double hz) const;
    // How much of [fromNs, untilNs) sounded with a tone of hz, and the
    // longest stretch without it between its first and its last window, ns.
    std::pair<std::int64_t, std::int64_t> ToneHeard(std::int64_t fromNs, std::int64_t untilNs,
                                                    double hz) const;
    // The longest silence between two windows that sounded, from fromNs on
    // and before untilNs: its start and its length, ns (0 when none).
    std::pair<std::int64_t, std::int64_t> LongestSilence(std::int64_t fromNs,
                                                         std::int64_t untilNs) const;
    // How far the arrivals of the first and the second half of the
    // recording put its start apart, ns: what the sample count drifted
    // from the steady clock (or lost), as a check of the times above.
    std::int64_t DriftNs() const;
    std::int64_t Windows() const { return std::int64_t(FSound.size()); }

private:
    void Read();
    std::int64_t WindowStart(std::int64_t index) const;
    std::int64_t WindowAt(std::int64_t ns) const;

    QProcess FRecorder;
    std::vector<bool> FSound;         // one per window
    std::vector<std::uint8_t> FCrossings; // one per window
    std::vector<std::int16_t> FCarry; // samples short of a whole window
    std::int64_t FSamples = 0;
    // Arrival minus the duration of what had arrived until then, ns: the
    // least of the whole recording, and of each half.
    std::int64_t FEarliest = INT64_MAX;
    std::vector<std::int64_t> FOffsets;
};

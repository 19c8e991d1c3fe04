#pragma once
// How long a playing sound server may go without asking for audio. A server
// that renders far ahead (a large latency) takes a big piece every few
// hundred ms and nothing in between; one with a small latency asks every few
// ms. Either way it asks again before it has played what it was given, so
// the wait is as long as the longest of the recent pauses between pieces,
// or as long as the last piece lasts, whichever is longer. A pause as long
// as the whole output buffer is a server that stopped, not its pace.
//
// Note is called on the streaming thread only; WaitNs from any thread.

#include <array>
#include <atomic>
#include <cstdint>

class TFlowPace {
public:
    // A pause at least this long is no pace (the output's whole buffer).
    static constexpr std::int64_t StoppedNs = 1000 * 1000000LL;
    // Buffers that follow each other closer than this are one piece.
    static constexpr std::int64_t PieceGapNs = 5 * 1000000LL;
    // How many pauses are remembered: a piece comes in several buffers, so
    // a few rounds of the slowest pace.
    static constexpr int Remembered = 32;

    // A buffer of durationNs (< 0: unknown) went into the sink gapNs after
    // the one before (< 0: the first since the output began to play).
    void Note(std::int64_t gapNs, std::int64_t durationNs);
    // How long the server may take before it asks again, ns; 0 while
    // nothing is known.
    std::int64_t WaitNs() const { return FWait.load(std::memory_order_relaxed); }

private:
    std::array<std::int64_t, Remembered> FGaps{};
    int FNext = 0;
    std::int64_t FLongestGap = 0;
    std::int64_t FPieceNs = 0;
    std::atomic<std::int64_t> FWait{0};
};

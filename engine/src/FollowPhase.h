#pragma once
// How far the file queued to play on behind the current one has got, from
// the moment the decoder takes it to the moment it becomes the current file
// (or is forgotten because the current file is read anew), and the one
// table of what moves it on. No GStreamer here: the pipeline's core tells
// what happened, and reads from the phase what the queued file is now
// (named, started at the sink, dropped, held by the output).

#include <cstdint>

enum class TQueuedPhase : std::uint8_t {
    Empty,            // nothing queued
    Queued,           // the decoder reads it; its stream has not reached the sink
    QueuedWithdrawn,  // withdrawn before its stream reached the sink
    Starting,         // its stream reached the sink, its first buffer not yet
    Flowing,          // its first buffer went into the sink
    DroppingStarting, // withdrawn, its stream at the sink: its buffers are dropped, the first not
                      // seen yet
    Dropping,         // withdrawn before any of it went into the sink: its buffers are dropped
    DroppingHeld,     // withdrawn after its first buffer went in: the output holds some of it
};
constexpr int QueuedPhaseCount = int(TQueuedPhase::DroppingHeld) + 1;

enum class TQueueEvent : std::uint8_t {
    Queue,       // the decoder takes the file armed to follow
    Withdraw,    // the owner no longer wants it
    StreamStart, // a stream starts at the sink
    FirstBuffer, // the queued file's first buffer reaches the sink
    Forget,      // it became the current file, or the current file is read anew
};
constexpr int QueueEventCount = int(TQueueEvent::Forget) + 1;

struct TQueueStep {
    TQueuedPhase From;
    TQueuedPhase To;
    bool Illegal = false;
};

// The table's transition for phase and event (Illegal: never sent there;
// the phase stays).
TQueueStep QueueStep(TQueuedPhase phase, TQueueEvent event);
// How many rows of the table match (exactly one when it is whole).
int QueueRowsFor(TQueuedPhase phase, TQueueEvent event);
const char* QueuedPhaseName(TQueuedPhase phase);

// What the phase says of the queued file.
constexpr bool Named(TQueuedPhase p) { // still wanted: the file that follows
    return p == TQueuedPhase::Queued || p == TQueuedPhase::Starting || p == TQueuedPhase::Flowing;
}
constexpr bool StartedAtSink(TQueuedPhase p) {
    return p != TQueuedPhase::Empty && p != TQueuedPhase::Queued &&
           p != TQueuedPhase::QueuedWithdrawn;
}
constexpr bool DropsBuffers(TQueuedPhase p) {
    return p == TQueuedPhase::DroppingStarting || p == TQueuedPhase::Dropping ||
           p == TQueuedPhase::DroppingHeld;
}
constexpr bool AwaitsFirstBuffer(TQueuedPhase p) {
    return p == TQueuedPhase::Starting || p == TQueuedPhase::DroppingStarting;
}
constexpr bool HeldWithdrawn(TQueuedPhase p) {
    return p == TQueuedPhase::DroppingHeld;
}

#include "FollowPhase.h"

namespace {

using P = TQueuedPhase;
using E = TQueueEvent;

constexpr std::uint32_t Bit(P phase) {
    return 1u << unsigned(phase);
}
constexpr std::uint32_t All = (1u << QueuedPhaseCount) - 1;
constexpr std::uint32_t Withdrawn =
    Bit(P::QueuedWithdrawn) | Bit(P::DroppingStarting) | Bit(P::Dropping) | Bit(P::DroppingHeld);
constexpr std::uint32_t Started = Bit(P::Starting) | Bit(P::Flowing) | Bit(P::DroppingStarting) |
                                  Bit(P::Dropping) | Bit(P::DroppingHeld);

struct TRow {
    E Event;
    std::uint32_t From;
    bool Stays;
    P To;
    bool Illegal;
};

constexpr TRow Go(E event, std::uint32_t from, P to) {
    return {event, from, false, to, false};
}
constexpr TRow Ignore(E event, std::uint32_t from) {
    return {event, from, true, P::Empty, false};
}
constexpr TRow Refuse(E event, std::uint32_t from) {
    return {event, from, true, P::Empty, true};
}

// Every phase meets every event in exactly one row.
constexpr TRow Table[] = {
    // Only a file armed while nothing was queued is taken.
    Go(E::Queue, Bit(P::Empty), P::Queued),
    Refuse(E::Queue, All & ~Bit(P::Empty)),

    // Withdrawn before it reached the sink, it never sounds; once there,
    // its buffers are dropped, and those that went in before stay in the
    // output behind the current file's last.
    Go(E::Withdraw, Bit(P::Queued), P::QueuedWithdrawn),
    Go(E::Withdraw, Bit(P::Starting), P::DroppingStarting),
    Go(E::Withdraw, Bit(P::Flowing), P::DroppingHeld),
    Ignore(E::Withdraw, Bit(P::Empty) | Withdrawn),

    // The first stream start after the queueing is the queued file's;
    // without one queued it is the current file's own.
    Go(E::StreamStart, Bit(P::Queued), P::Starting),
    Go(E::StreamStart, Bit(P::QueuedWithdrawn), P::DroppingStarting),
    Ignore(E::StreamStart, Bit(P::Empty) | Started),

    Go(E::FirstBuffer, Bit(P::Starting), P::Flowing),
    Go(E::FirstBuffer, Bit(P::DroppingStarting), P::Dropping),
    Ignore(E::FirstBuffer, All & ~(Bit(P::Starting) | Bit(P::DroppingStarting))),

    Go(E::Forget, All, P::Empty),
};

} // namespace

TQueueStep QueueStep(TQueuedPhase phase, TQueueEvent event) {
    for (const TRow& row : Table)
        if (row.Event == event && (row.From & Bit(phase)))
            return {phase, row.Stays ? phase : row.To, row.Illegal};
    return {phase, phase, true};
}

int QueueRowsFor(TQueuedPhase phase, TQueueEvent event) {
    int rows = 0;
    for (const TRow& row : Table)
        rows += row.Event == event && (row.From & Bit(phase));
    return rows;
}

const char* QueuedPhaseName(TQueuedPhase phase) {
    static const char* const names[QueuedPhaseCount] = {
        "Empty",   "Queued",           "QueuedWithdrawn", "Starting",
        "Flowing", "DroppingStarting", "Dropping",        "DroppingHeld"};
    return names[int(phase)];
}

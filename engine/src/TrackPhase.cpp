#include "TrackPhase.h"

namespace {

using P = TPhase;
using E = TTrackEvent;
using namespace TrackAction;

constexpr std::uint32_t Bit(P phase) {
    return 1u << unsigned(phase);
}

// The sets of phases that the table's rows name.
constexpr std::uint32_t All = (1u << PhaseCount) - 1;
// The pipeline plays the file and its position is read from it.
constexpr std::uint32_t Heard =
    Bit(P::Playing) | Bit(P::EndSeen) | Bit(P::FollowerHeard) | Bit(P::Mending);
// Reported as playing.
constexpr std::uint32_t Sounding = Heard | Bit(P::PlayPending);
// Ended by itself with nothing to follow.
constexpr std::uint32_t Ended = Bit(P::Draining) | Bit(P::DrainingRewound) | Bit(P::Rewound);
// The file that followed plays on.
constexpr std::uint32_t Following = Bit(P::CarryingOn) | Bit(P::CarriedRested) | Bit(P::Ahead);
// At rest in the ordinary way.
constexpr std::uint32_t AtRest = Bit(P::Resting) | Ended;
// Where the end may be taken.
constexpr std::uint32_t Ends = Bit(P::Playing) | Bit(P::EndSeen) | Bit(P::FollowerHeard);

enum class TRest : std::uint8_t { Keep, Stopped, Paused };
enum class TKind : std::uint8_t { Legal, Illegal };

struct TRow {
    E Event;
    std::uint32_t From; // the phases the row applies to
    bool Stays;         // the phase does not change ...
    P To;               // ... or changes to this one
    TRest Rest;
    std::uint16_t Actions;
    TKind Kind;
};

constexpr TRow Go(E event, std::uint32_t from, P to, TRest rest = TRest::Keep,
                  std::uint16_t actions = None) {
    return {event, from, false, to, rest, actions, TKind::Legal};
}
constexpr TRow Stay(E event, std::uint32_t from, TRest rest = TRest::Keep,
                    std::uint16_t actions = None) {
    return {event, from, true, P::Resting, rest, actions, TKind::Legal};
}
// Happens, and changes nothing.
constexpr TRow Ignore(E event, std::uint32_t from) {
    return Stay(event, from);
}
// Never sent in these phases.
constexpr TRow Refuse(E event, std::uint32_t from) {
    return {event, from, true, P::Resting, TRest::Keep, None, TKind::Illegal};
}

// Every phase meets every event in exactly one row.
constexpr TRow Table[] = {
    Go(E::Open, All, P::Resting, TRest::Stopped),

    // Closed while it sounds: the caller says where it rests next.
    Go(E::Close, Sounding, P::Resting, TRest::Stopped),
    Go(E::Close, AtRest | Following, P::Resting),

    // A file that plays on and that the caller does not take is given up;
    // one that nobody took by the next read, too, unless it carries on
    // untouched after the end of this file (the caller has yet to open it).
    Go(E::Leave, Following, P::Resting, TRest::Keep, GiveUp),
    Ignore(E::Leave, Sounding | AtRest),
    Go(E::Read, Bit(P::CarriedRested) | Bit(P::Ahead), P::Resting, TRest::Keep, GiveUp),
    Ignore(E::Read, All & ~(Bit(P::CarriedRested) | Bit(P::Ahead))),

    // Play: the file taken over goes on with what is heard already.
    Go(E::Play, Bit(P::Ahead), P::Playing, TRest::Keep, PlayOn),
    Go(E::Play, Bit(P::CarryingOn) | Bit(P::CarriedRested), P::Resting, TRest::Keep, GiveUp),
    Ignore(E::Play, Sounding | AtRest),
    // ... then, with the news of the pipeline taken over, it starts.
    Stay(E::Start, Bit(P::Resting), TRest::Keep, StartPipeline),
    Go(E::Start, Bit(P::Rewound) | Bit(P::DrainingRewound), P::Resting, TRest::Keep,
       RestartPipeline),
    Ignore(E::Start, Sounding),
    Refuse(E::Start, Bit(P::Draining) | Following), // at the end, or left by Play
    Stay(E::StartAtEnd, AtRest, TRest::Stopped),
    // Sounding already; or this file ended during the call and the one
    // behind it plays on, for the caller to take.
    Ignore(E::StartAtEnd, Sounding | Bit(P::CarryingOn)),
    Refuse(E::StartAtEnd, Bit(P::CarriedRested) | Bit(P::Ahead)),

    // What became of a Play on the worker.
    Go(E::PlayStarted, Bit(P::Resting) | Bit(P::PlayPending), P::Playing),
    Refuse(E::PlayStarted, All & ~(Bit(P::Resting) | Bit(P::PlayPending))),
    Go(E::PlayLate, Bit(P::Resting), P::PlayPending),
    Refuse(E::PlayLate, All & ~Bit(P::Resting)),
    // A Play that fails leaves the mode as it was (paused stays paused).
    Stay(E::PlayFailed, Bit(P::Resting), TRest::Keep, GiveUp),
    Refuse(E::PlayFailed, All & ~Bit(P::Resting)),
    Go(E::PendingFailed, Bit(P::PlayPending), P::Resting, TRest::Stopped, GiveUp | Tell),
    Refuse(E::PendingFailed, All & ~Bit(P::PlayPending)),
    Go(E::PendingCalledOff, Bit(P::PlayPending), P::Resting, TRest::Stopped),
    Refuse(E::PendingCalledOff, All & ~Bit(P::PlayPending)),
    Go(E::PendingLost, Bit(P::PlayPending), P::Resting, TRest::Stopped, GiveUp),
    Refuse(E::PendingLost, All & ~Bit(P::PlayPending)),

    // Pause and Stop come after Leave and after a pending Play was called
    // off. After the end the output goes on playing out.
    // A file that began to play on during the call (the end came just
    // then) is given up: nothing sounds while the player rests.
    Go(E::Pause, Heard, P::Resting, TRest::Paused, PausePipeline),
    Stay(E::Pause, AtRest, TRest::Paused),
    Go(E::Pause, Following, P::Resting, TRest::Paused, GiveUp),
    Refuse(E::Pause, Bit(P::PlayPending)),
    Go(E::Stop, Heard, P::Resting, TRest::Stopped, PausePipeline),
    Stay(E::Stop, AtRest, TRest::Stopped),
    Go(E::Stop, Following, P::Resting, TRest::Stopped, GiveUp),
    Refuse(E::Stop, Bit(P::PlayPending)),

    // A seek after the natural end only rests there, so that the output
    // drops nothing it still plays out; the pipeline goes there at the
    // next Play.
    Go(E::Seek, Bit(P::Resting) | Heard, P::Resting, TRest::Stopped, SeekPipeline),
    Go(E::Seek, Bit(P::Draining) | Bit(P::DrainingRewound), P::DrainingRewound, TRest::Stopped,
       RestAtTarget),
    Stay(E::Seek, Bit(P::Rewound), TRest::Stopped, RestAtTarget),
    // As for a pause; the next Play builds anew at the target.
    Go(E::Seek, Following, P::Resting, TRest::Stopped, GiveUp | RestAtTarget),
    Refuse(E::Seek, Bit(P::PlayPending)),
    // This file rests there; the one that follows plays on until the
    // caller takes it.
    Go(E::SeekCarried, Bit(P::CarryingOn), P::CarriedRested, TRest::Stopped, RestAtTarget),
    Refuse(E::SeekCarried, All & ~Bit(P::CarryingOn)),
    Go(E::TakeOver, Bit(P::CarryingOn) | Bit(P::CarriedRested), P::Ahead, TRest::Stopped, Advance),
    Ignore(E::TakeOver, Bit(P::Ahead)), // taken already (a file that followed itself)
    Refuse(E::TakeOver, Sounding | AtRest),

    // An error stops the stream where it is and gives the pipeline up. A
    // pending Play that meets one fails (PendingFailed).
    Go(E::Error, Heard, P::Resting, TRest::Stopped, RestWherePlayed | Tell | GiveUp),
    Go(E::Error, AtRest | Following, P::Resting, TRest::Keep, GiveUp),
    Refuse(E::Error, Bit(P::PlayPending)),

    // The end of the stream stands a moment before it counts; with a file
    // queued behind, the end of the stream is that file's (taken once it
    // is this pipeline's file). None is taken while the output is mended.
    Go(E::EndOfStream, Bit(P::Playing) | Bit(P::EndSeen), P::EndSeen),
    Ignore(E::EndOfStream, Bit(P::FollowerHeard) | Bit(P::Mending)),
    Refuse(E::EndOfStream, All & ~Heard),
    Go(E::End, Ends, P::Draining, TRest::Stopped, RestAtEnd | Tell | Drain),
    Go(E::EndIntoFollower, Bit(P::FollowerHeard), P::CarryingOn, TRest::Stopped, RestAtEnd | Tell),
    // Queued but never heard: this file's end is the end.
    Go(E::EndIntoFollower, Bit(P::Playing) | Bit(P::EndSeen), P::Draining, TRest::Stopped,
       RestAtEnd | Tell | Drain),
    Ignore(E::End, Bit(P::Mending)),
    Ignore(E::EndIntoFollower, Bit(P::Mending)),
    Refuse(E::End, All & ~Heard),
    Refuse(E::EndIntoFollower, All & ~Heard),
    Go(E::NextHeard, Ends, P::FollowerHeard),
    Ignore(E::NextHeard, Bit(P::Mending)),
    Refuse(E::NextHeard, All & ~Heard),

    // A clock gone wild: the output is opened anew once, where the sound
    // had got to, and plays on from there; a file heard behind this one
    // is heard anew once the output plays it.
    Go(E::ClockWild, Ends, P::Mending, TRest::Keep, Mend),
    Ignore(E::ClockWild, Bit(P::Mending)),
    Refuse(E::ClockWild, All & ~Heard),
    Go(E::MendDone, Bit(P::Mending), P::Playing),
    Ignore(E::MendDone, Ends),
    Refuse(E::MendDone, All & ~Heard),

    Go(E::DrainOver, Bit(P::Draining), P::Resting, TRest::Keep, Halt),
    Go(E::DrainOver, Bit(P::DrainingRewound), P::Rewound, TRest::Keep, Halt),
    Refuse(E::DrainOver, All & ~(Bit(P::Draining) | Bit(P::DrainingRewound))),
};

const TRow* RowFor(P phase, E event) {
    for (const TRow& row : Table)
        if (row.Event == event && (row.From & Bit(phase)))
            return &row;
    return nullptr;
}

} // namespace

TTrackStep TTrackPhase::Take(TTrackEvent event) {
    TTrackStep step{FPhase, FPhase};
    const TRow* row = RowFor(FPhase, event);
    if (!row || row->Kind == TKind::Illegal) {
        step.Illegal = true;
        return step;
    }
    if (!row->Stays)
        FPhase = row->To;
    if (row->Rest == TRest::Stopped)
        FRestingMode = mpStopped;
    else if (row->Rest == TRest::Paused)
        FRestingMode = mpPaused;
    step.To = FPhase;
    step.Actions = row->Actions;
    return step;
}

TMPModes TTrackPhase::Mode() const {
    return (Sounding & Bit(FPhase)) ? mpPlaying : FRestingMode;
}

bool TTrackPhase::Heard() const {
    return (::Heard & Bit(FPhase)) != 0;
}

int TTrackPhase::RowsFor(TPhase phase, TTrackEvent event) {
    int rows = 0;
    for (const TRow& row : Table)
        rows += row.Event == event && (row.From & Bit(phase));
    return rows;
}

const char* TTrackPhase::Name(TPhase phase) {
    static const char* const names[PhaseCount] = {
        "Resting",  "PlayPending",     "Playing", "EndSeen",    "FollowerHeard", "Mending",
        "Draining", "DrainingRewound", "Rewound", "CarryingOn", "CarriedRested", "Ahead"};
    return names[int(phase)];
}

const char* TTrackPhase::Name(TTrackEvent event) {
    static const char* const names[TrackEventCount] = {
        "Open",        "Close",           "Leave",         "Read",
        "Play",        "Start",           "StartAtEnd",    "PlayStarted",
        "PlayLate",    "PlayFailed",      "PendingFailed", "PendingCalledOff",
        "PendingLost", "Pause",           "Stop",          "Seek",
        "SeekCarried", "TakeOver",        "Error",         "EndOfStream",
        "End",         "EndIntoFollower", "NextHeard",     "ClockWild",
        "MendDone",    "DrainOver"};
    return names[int(event)];
}

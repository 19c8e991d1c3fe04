#pragma once
// The phase of the track a pipeline holds open, and the one table of what
// moves it from phase to phase. No GStreamer here: the pipeline tells the
// machine what happened (an event), the machine answers with the phase it
// is in now and what the pipeline has to do about it (a step), and every
// decision of the pipeline that depends on where the track stands reads the
// phase. Times and positions stay with the pipeline; what the mode reports
// and which calls are taken follow from the phase alone.
//
// A combination that the table marks illegal is one the pipeline never
// sends (a fault of its own): the phase stays, nothing is done, and the
// step says so.

#include "MediaPlayer.h"

#include <cstdint>

enum class TPhase : std::uint8_t {
    Resting,         // stopped or paused at a position (also with no pipeline)
    PlayPending,     // a Play the worker has not answered yet: reported as playing
    Playing,         // the pipeline plays the file
    EndSeen,         // playing; the end of the stream came and stands a moment before it counts
    FollowerHeard,   // playing; the file's last sample was heard, the file queued behind it sounds
    Mending,         // playing; the output is opened anew for a clock gone wild, no end is taken
    Draining,        // ended at its length; the output plays out what it holds
    DrainingRewound, // the same, rewound meanwhile: the next Play starts anew at the target
    Rewound,         // ended, played out and halted, rewound: the next Play starts anew there
    CarryingOn,      // ended at its length; the file that followed plays on for the caller to take
    CarriedRested,   // the same, this file rested at a position: taken, or given up at a read
    Ahead,           // the file that followed, taken over: sounding ahead of its Play, at rest at 0
};
constexpr int PhaseCount = int(TPhase::Ahead) + 1;

enum class TTrackEvent : std::uint8_t {
    Open,             // a file was opened: it rests stopped at 0
    Close,            // the pipeline was stopped and freed
    Leave,            // a call that does not take the file playing on (Pause, Stop, a seek)
    Read,             // the mode or the position is read
    Play,             // Play is called (before anything else is looked at)
    Start,            // ... and the file, at rest before its end, is to play
    StartAtEnd,       // ... but it rests at its end: nothing is left to play
    PlayStarted,      // the worker has the pipeline playing
    PlayLate,         // it has not answered by the deadline, and its output answers: pending
    PlayFailed,       // the pipeline did not start, or its output does not answer
    PendingFailed,    // a pending Play failed, met an error, or was not done in time
    PendingCalledOff, // a pending Play was called off and the pipeline rests
    PendingLost,      // a pending Play was called off and did not come to rest in time
    Pause,            // PauseOnly
    Stop,             // Stop
    Seek,             // a seek within the file
    SeekCarried,      // a seek within the file while the file that followed plays on
    TakeOver,         // the caller opens the file that plays on
    Error,            // the pipeline reported an error
    EndOfStream,      // the sink reported the end of the stream (no file queued behind)
    End,              // the track has ended by itself
    EndIntoFollower,  // ... with a file queued behind it (heard already, or not)
    NextHeard,        // the file queued behind is heard
    ClockWild,        // the pipeline's clock ran wild (or the output stalled too long)
    MendDone,         // the output opened anew answers with a true clock again
    DrainOver,        // the time to play out after the end is over
};
constexpr int TrackEventCount = int(TTrackEvent::DrainOver) + 1;

// What the pipeline does on a step, any of these together.
namespace TrackAction {
enum : std::uint16_t {
    None = 0,
    GiveUp = 1 << 0,          // stop and free the pipeline: the next Play builds anew
    StartPipeline = 1 << 1,   // start it where it rests
    RestartPipeline = 1 << 2, // start it anew at the position it was rewound to
    PlayOn = 1 << 3,          // what sounds already plays on: playing since it was first heard
    PausePipeline = 1 << 4,   // pause it where it has got to
    SeekPipeline = 1 << 5,    // move it to the target
    RestAtTarget = 1 << 6,    // rest at the target, no call into the pipeline
    RestAtEnd = 1 << 7,       // rest exactly at the length
    RestWherePlayed = 1 << 8, // rest where the sound has got to
    Tell = 1 << 9,            // tell the owner: the player changed by itself
    Drain = 1 << 10,          // let the output play out; DrainOver is due when that time is over
    Halt = 1 << 11,           // the output has played out: halt the pipeline
    Mend = 1 << 12,           // open the output anew where the sound stood
    Advance = 1 << 13,        // the file that plays on becomes this pipeline's file
};
} // namespace TrackAction

struct TTrackStep {
    TPhase From;
    TPhase To;
    std::uint16_t Actions = TrackAction::None;
    bool Illegal = false;
    bool Does(std::uint16_t action) const { return (Actions & action) != 0; }
};

class TTrackPhase {
public:
    TTrackStep Take(TTrackEvent event);

    TPhase Phase() const { return FPhase; }
    bool Is(TPhase phase) const { return FPhase == phase; }
    // What the player reports: mpPlaying while it sounds or is about to,
    // else how it was last put to rest (mpStopped or mpPaused).
    TMPModes Mode() const;
    // The pipeline plays the file, and its position is read from it.
    bool Heard() const;
    // Ended at its length with nothing queued: the output plays out.
    bool Draining() const {
        return FPhase == TPhase::Draining || FPhase == TPhase::DrainingRewound;
    }
    // The file that followed this one plays on (taken over or not).
    bool FollowerPlaysOn() const {
        return FPhase == TPhase::CarryingOn || FPhase == TPhase::CarriedRested ||
               FPhase == TPhase::Ahead;
    }

    static const char* Name(TPhase phase);
    static const char* Name(TTrackEvent event);
    // How many rows of the table match the phase and the event (exactly
    // one, when the table is whole).
    static int RowsFor(TPhase phase, TTrackEvent event);

private:
    TPhase FPhase = TPhase::Resting;
    TMPModes FRestingMode = mpStopped;
};

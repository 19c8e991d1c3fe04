#pragma once
// Standard MIDI Files: the playing length from the tempo map, and the same
// song re-timed for the synthesiser's player.

#include <QByteArray>

struct TMidiSong {
    // From the start to the last track's end (its end-of-track event), in ms,
    // with every tempo change applied at its own tick.
    int LengthMs = 0;
    // The song as one track in which 1 tick is exactly 1 ms (division 500 at
    // a fixed 500000 us per quarter): every event already sits at its real
    // time, so the player's timing no longer depends on how it follows tempo
    // changes. Carries the channel and system-exclusive events and an
    // end-of-track event at LengthMs. Filled only when asked for.
    QByteArray Timed;
};

// Reads an SMF (format 0, 1 or 2; metrical or SMPTE timing), bare or wrapped
// in RIFF RMID. False when the data holds no header with at least one track.
// A track cut short ends at its last complete event.
bool ParseMidiFile(const QByteArray& data, TMidiSong* song, bool withTimedEvents);

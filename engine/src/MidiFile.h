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
    // end-of-track event at LengthMs; a gap too long for one delta time (2^28
    // ms) is carried by empty marker events. Filled only when asked for.
    QByteArray Timed;
};

// Reads an SMF (format 0, 1 or 2; metrical or SMPTE timing), bare or wrapped
// in RIFF RMID. False when the data is malformed: no header with at least one
// track, or bytes in a track that break the event grammar (a data byte with
// no running status, a status byte among data bytes, a variable-length value
// over 4 bytes, system common or real-time bytes). A track that runs out of
// bytes in the middle of an event (cut short) ends at its last complete
// event. LengthMs 0 means the song ends at its start: nothing to play.
bool ParseMidiFile(const QByteArray& data, TMidiSong* song, bool withTimedEvents);

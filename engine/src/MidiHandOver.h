#pragma once
// The re-timed song that a player's plan read, handed over to the source
// that plays it (MidiSource.h), so that a large MIDI file is not read and
// re-timed twice for one Open. One song is kept, for the file as it was
// then; a source finds it only for the same file, unchanged.

#include "MidiFile.h"

#include <QByteArray>

class TMediaFileReader;

// Keeps song, read from file (open, named path), for the source to take;
// the song kept before is dropped.
void HandOverMidiSong(const TMediaFileReader& file, const QByteArray& path, TMidiSong song);

// Takes the song kept for path when file (open, named path) is still the
// file it was read from; false when there is none.
bool TakeMidiSong(const TMediaFileReader& file, const QByteArray& path, TMidiSong* song);

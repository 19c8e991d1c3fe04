#pragma once
// The playing length of a media file without disturbing the player.

#include <QByteArray>

// The length in ms that TMediaPlayer reports for the file at path, or -1
// when the player could not open it. Read from the file's headers where the
// format allows (WAV, MP3, MIDI, CD track files); anything the headers cannot
// vouch for is opened in a player of its own that plays to no output. Never
// raises, never blocks on FIFOs or devices.
int ProbeMediaLength(const QByteArray& path);

#pragma once
// The playing length of a media file without disturbing the player.

#include <QByteArray>

#include <functional>
#include <optional>

// The length in ms that TMediaPlayer reports for the file at path, or -1
// exactly when the player's Open refuses the file. Read from the file's
// headers where the format allows (WAV, MP3, MIDI, CD track files); a file
// the headers cannot vouch for and that looks like media is opened in a
// player of its own that plays to no output. Never raises, never blocks on
// FIFOs or devices.
int ProbeMediaLength(const QByteArray& path);

// Answers the caller's window once (for example by processing its pending
// events); false asks the probe to give up.
using TProbePump = std::function<bool()>;

// The same length, with the window kept answering: work that takes longer
// than a few ms (walking the frames of a long MP3, reading a large MIDI
// file, a player of its own) is done on a worker thread while this thread
// calls pump every few ms. std::nullopt when pump asked to give up.
std::optional<int> ProbeMediaLength(const QByteArray& path, const TProbePump& pump);

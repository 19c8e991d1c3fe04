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

// What the probe below returns for a file it could not try this time (a
// player was needed, and its output did not answer in time or had too many
// pipelines still hanging in it): the length stays unknown, and a later
// probe tries again. The probe above returns -1 then.
constexpr int LengthNotTried = -2;

// Answers the caller's window once (for example by processing its pending
// events); false asks the probe to give up.
using TProbePump = std::function<bool()>;

// The same length, with the window kept answering: work that takes longer
// than a few ms (walking the frames of a long MP3, reading a large MIDI
// file, a player of its own) is done on a worker thread while this thread
// calls pump every few ms. std::nullopt when pump asked to give up (at most
// about one pump interval later; a player of the probe's own is left to end
// by itself); LengthNotTried as above.
std::optional<int> ProbeMediaLength(const QByteArray& path, const TProbePump& pump);

// The same length where the file's headers alone tell it, with nothing
// done on another thread: meant for a job on a file system worker that
// goes through many files (FileSystemCall.h), whose calls into the file
// system are then made right there. std::nullopt when the file needs more
// (a frame walk, a large MIDI file, GStreamer's type finding, a player of
// its own); the probe above with a pump gives its length then. Never
// raises.
std::optional<int> ProbeHeaderLength(const QByteArray& path);

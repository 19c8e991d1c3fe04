#pragma once
// How a file is played and how long it is: the one policy that the player's
// Open and the length probe share, so that the probe gives -1 exactly for
// the files that Open refuses.
//
// The kind comes from the first bytes. MIDI and CD track files are told by
// their headers alone. A wave or MPEG file whose headers vouch for a length
// (a layout the header readers know to match the player) needs no pipeline
// to be measured; anything else that looks like media is left to a player,
// and what does not look like media at all is refused at once. A file with
// nothing to play (length 0) or whose length stays unknown is refused.

#include "MediaFile.h"
#include "MidiFile.h"

#include <QByteArray>
#include <QString>

class TLongWork;

// Standard MIDI Files are read whole; larger ones are refused.
constexpr qint64 MaxMidiFileSize = 64 * 1024 * 1024;
// What GStreamer's type finding sees to tell whether a file looks like media.
constexpr qint64 TypeFindWindow = 64 * 1024;

enum class TPlanPurpose {
    Probe,    // the length only
    Playback, // also what the pipeline needs (its URI)
};

struct TMediaPlan {
    TMediaKind Kind = TMediaKind::Other;
    // The file is refused before any pipeline is built, for this reason
    // (empty where the system gives none).
    bool Refused = false;
    QString Refusal;
    // What the pipeline opens, for playback only: file://..., cdda://<track>,
    // or the URI of one of the program's own sources (SourceUri.h: MIDI, a
    // wave file whose ADPCM blocks or bytes it feeds).
    QByteArray Uri;
    // The length the headers give, ms (above 0); -1: the pipeline tells.
    int HeaderLength = -1;
    // The headers vouch that the player takes the file: a probe needs no
    // player to learn whether it opens.
    bool Vouched = false;
};

// Reads what the policy needs of the file (open in file, named path). Work
// longer than a few ms (a frame walk, reading a large MIDI file) goes
// through work; when work gives up the plan is incomplete and must not be
// used. Never raises for anything in the file.
TMediaPlan PlanMedia(const TMediaFileReader& file, const QByteArray& path, TPlanPurpose purpose,
                     TLongWork& work);

// The length the player reports once the pipeline of plan is open and knows
// durationMs (-1: unknown): above 0, or -1 with the reason in *refusal.
int PlayedLength(const TMediaPlan& plan, int durationMs, QString* refusal);

// Whether an installed GStreamer decoder takes caps (a caps string).
bool DecoderInstalled(const QByteArray& caps);

// Whether GStreamer's type finding takes the bytes for audio or a container
// of audio; ext (the file's extension, without the dot) breaks ties.
bool LooksLikeMedia(const QByteArray& head, const QByteArray& ext);

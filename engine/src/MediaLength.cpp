#include "MediaLength.h"

#include "CdaFile.h"
#include "MediaFile.h"
#include "MediaPlayer.h"
#include "MidiFile.h"
#include "Mp3File.h"
#include "WavFile.h"

namespace {

constexpr qint64 MaxMidiFileSize = 64 * 1024 * 1024;

int LengthFromPlayer(const QByteArray& path) {
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=false";
    player.FileName = path;
    player.Open();
    return player.Length();
}

int ProbeOrThrow(const QByteArray& path) {
    const TMediaFileReader file(path);
    if (!file.IsOpen() || file.Size() == 0)
        return -1;
    int length = -1;
    switch (DetectMediaKind(file.ReadAt(0, 12))) {
    case TMediaKind::Midi: {
        // The player reads MIDI files with this same reader.
        TMidiSong song;
        return ParseMidiFile(file.ReadAll(MaxMidiFileSize), &song, false) ? song.LengthMs : -1;
    }
    case TMediaKind::CdAudio: {
        TCdaTrack track;
        if (ParseCdaFile(file.ReadAt(0, 44), &track))
            length = track.LengthMs();
        break;
    }
    case TMediaKind::Wave:
        length = ReadWaveLength(file);
        break;
    case TMediaKind::Other:
        length = ReadMpegLength(file);
        break;
    }
    // A header that claims nothing to play may belong to a damaged file: only
    // an open tells whether the player takes it.
    if (length > 0)
        return length;
    return LengthFromPlayer(path);
}

} // namespace

int ProbeMediaLength(const QByteArray& path) {
    try {
        return ProbeOrThrow(path);
    } catch (...) {
        return -1;
    }
}

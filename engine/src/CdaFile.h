#pragma once
// The 44-byte RIFF "CDDA" files that stand for the tracks of an audio CD.

#include <QByteArray>

struct TCdaTrack {
    int Track = 0;       // 1-based track number on the disc
    quint32 Sectors = 0; // length in CD sectors (75 per second)
    int LengthMs() const;
};

// Reads the header from the file's bytes; false when it is no CDDA file.
bool ParseCdaFile(const QByteArray& data, TCdaTrack* track);

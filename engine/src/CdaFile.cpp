#include "CdaFile.h"

#include "MediaFile.h"

#include <climits>

// Layout: "RIFF" size "CDDA" "fmt " 24, then version (16 bit), track number
// (16 bit), disc serial, first sector, sector count, and the start and length
// as minute/second/frame. Fixed work: only these 44 bytes are looked at,
// whatever the data holds after them; the length is worked out in 64 bits.
bool ParseCdaFile(const QByteArray& data, TCdaTrack* track) {
    if (data.size() < 44 || DetectMediaKind(data) != TMediaKind::CdAudio)
        return false;
    const char* p = data.constData();
    if (QByteArray(p + 12, 4) != "fmt " || ReadLE32(p + 16) < 24)
        return false;
    const int number = ReadLE16(p + 22);
    if (number < 1 || number > 99)
        return false;
    track->Track = number;
    track->Sectors = ReadLE32(p + 32);
    return true;
}

int TCdaTrack::LengthMs() const {
    const qint64 ms = qint64(Sectors) * 1000 / 75;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// The CD track file reader on any bytes: it accepts only a whole 44-byte
// header with a track number of 1 to 99, and its length is in 0..INT_MAX.

#include "CdaFile.h"
#include "FuzzCheck.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     qsizetype(size));
    TCdaTrack track;
    if (!ParseCdaFile(bytes, &track))
        return 0;
    FUZZ_CHECK(size >= 44);
    FUZZ_CHECK(track.Track >= 1 && track.Track <= 99);
    const int ms = track.LengthMs();
    FUZZ_CHECK(ms >= 0 && ms <= INT_MAX);
    FUZZ_CHECK(qint64(ms) == std::min<qint64>(qint64(track.Sectors) * 1000 / 75, INT_MAX));
    return 0;
}

// The Standard MIDI File reader on any bytes: it ends (libFuzzer's timeout),
// the length alone and the length with the re-timed song agree, a length is
// in 0..INT_MAX, and the re-timed song reads back through the same reader
// with the same length and re-times to itself, byte for byte (every delta
// time fits the 4 bytes the reader takes).

#include "FuzzCheck.h"
#include "MidiFile.h"

#include <QByteArray>

#include <climits>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     qsizetype(size));
    TMidiSong probed;
    const bool probedOk = ParseMidiFile(bytes, &probed, false);
    TMidiSong song;
    const bool ok = ParseMidiFile(bytes, &song, true);
    FUZZ_CHECK(ok == probedOk);
    if (!ok)
        return 0;
    FUZZ_CHECK(song.LengthMs >= 0 && song.LengthMs <= INT_MAX);
    FUZZ_CHECK(probed.LengthMs == song.LengthMs);
    FUZZ_CHECK(probed.Timed.isEmpty());

    TMidiSong again;
    FUZZ_CHECK(ParseMidiFile(song.Timed, &again, true));
    FUZZ_CHECK(again.LengthMs == song.LengthMs);
    FUZZ_CHECK(again.Timed == song.Timed);
    return 0;
}

// The MPEG audio reader on any bytes: the head is read with a bounded amount
// of work, a length is -1 or within what the file's bytes can hold, a walk
// ends, and what the head reports lies inside the file. The first input byte, when it is 'H',
// appends a hole of up to 16 MB (the next two bytes, in 256 KB steps), so
// that a file starts like MPEG audio and then holds nothing for a long way.

#include "FuzzCheck.h"
#include "MediaFile.h"
#include "MemFile.h"
#include "Mp3File.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    off_t hole = 0;
    if (size >= 3 && data[0] == 'H') {
        hole = off_t((data[1] << 8 | data[2]) & 0x3F) * 256 * 1024;
        data += 3;
        size -= 3;
    }
    const TMemFile mem(data, size, hole);
    if (mem.Path().isEmpty())
        return 0;
    const TMediaFileReader file(mem.Path());
    if (!file.IsOpen())
        return 0;

    const TMpegHead head = ReadMpegHead(file);
    FUZZ_CHECK(head.AudioEnd >= 0 && head.AudioEnd <= file.Size());
    if (head.Found) {
        FUZZ_CHECK(head.First >= 0 && head.First < head.AudioEnd);
        FUZZ_CHECK(head.Frame.SampleRate > 0 && head.Frame.Length >= 24 && head.Frame.Samples > 0);
        FUZZ_CHECK(head.NeedsWalk || head.LengthMs >= 0);
    } else {
        FUZZ_CHECK(!head.Vouched && head.LengthMs == -1);
    }
    const int length = ReadMpegLength(file);
    FUZZ_CHECK(length >= -1);
    // No header makes the file longer than its bytes can hold: at the
    // lowest bitrate (8 kbit/s) one byte is one ms.
    FUZZ_CHECK(length <= file.Size());
    FUZZ_CHECK((length == -1) == !head.Found);
    if (head.Found && !head.NeedsWalk)
        FUZZ_CHECK(length == head.LengthMs);
    // A walk that is cancelled before its first block reads nothing.
    const std::atomic<bool> cancelled{true};
    if (head.Found)
        FUZZ_CHECK(WalkMpegFrames(file, head, &cancelled) == -1);

    // Every header the parser takes describes a frame a decoder can step over.
    for (size_t i = 0; i + 4 <= size; ++i) {
        TMpegFrame f;
        if (ParseMpegFrame(data + i, &f))
            FUZZ_CHECK(f.Length >= 24 && f.Length <= 2881 && f.Channels >= 1 && f.Channels <= 2);
    }
    return 0;
}

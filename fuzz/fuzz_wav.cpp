// The wave header reader on any bytes as a file: it ends (libFuzzer's
// timeout), gives -1 or a length in 0..INT_MAX, and never claims more time
// than the file's bytes hold at the lowest byte rate it accepts (1000 bytes
// a second: at most one ms per byte), whether or not it is asked how the
// file must be read.

#include "FuzzCheck.h"
#include "MediaFile.h"
#include "WavFile.h"

#include <QByteArray>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One in-memory file, rewritten for every input: a regular file to the
    // reader, with no disk behind it.
    static const int fd = ::memfd_create("fuzz.wav", MFD_CLOEXEC);
    static const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == ssize_t(size));

    const TMediaFileReader file(path);
    FUZZ_CHECK(file.IsOpen() && file.Size() == qint64(size));
    bool streamOnly = false;
    const int length = ReadWaveLength(file, &streamOnly);
    FUZZ_CHECK(length >= -1);
    FUZZ_CHECK(length <= qint64(size));
    // Asking how the file must be read changes nothing about its length.
    FUZZ_CHECK(ReadWaveLength(file) == length);
    return 0;
}

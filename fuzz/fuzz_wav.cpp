// The wave header reader on any bytes as a file: it ends (libFuzzer's
// timeout), gives -1 or a length in 0..INT_MAX, and never claims more time
// than the file's bytes hold in the densest coding it accepts (GSM at
// 1000 Hz: 320 samples, 320 ms, in 65 bytes), whether or not it is asked how
// the file must be read; what it tells of the file agrees with that length.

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
    FUZZ_CHECK(qint64(length) * 65 <= qint64(size) * 320 + 65);
    // Asking how the file must be read changes nothing about its length.
    FUZZ_CHECK(ReadWaveLength(file) == length);
    const TWaveInfo info = ReadWaveInfo(file);
    FUZZ_CHECK(info.StreamOnly == streamOnly);
    FUZZ_CHECK(!info.Damaged || length == -1);
    FUZZ_CHECK(info.Codec == TWaveCodec::Mpeg || info.LengthMs == length);
    FUZZ_CHECK(info.DataStart <= info.DataEnd && info.DataEnd <= qint64(size));
    // A compressed format has the caps of its decoder, unless its fields
    // are damaged; PCM and what the reader does not know have none.
    if (info.Codec == TWaveCodec::Pcm || info.Codec == TWaveCodec::Other)
        FUZZ_CHECK(info.DecoderCaps.isEmpty() && !info.Damaged);
    else
        FUZZ_CHECK(info.Damaged || !info.DecoderCaps.isEmpty());
    // ADPCM blocks are fed to the decoder by their layout: a block the
    // decoder takes, and a length within the whole blocks' samples.
    if (info.BlockSamples > 0) {
        FUZZ_CHECK((info.Codec == TWaveCodec::ImaAdpcm || info.Codec == TWaveCodec::MsAdpcm) &&
                   info.BlockAlign >= 64 && info.BlockAlign <= 8192 && info.Rate > 0);
        const qint64 blocks = (info.DataEnd - info.DataStart) / info.BlockAlign;
        FUZZ_CHECK(qint64(info.LengthMs) * info.Rate <=
                   blocks * info.BlockSamples * 1000 + info.Rate / 2);
    }
    return 0;
}

#include "WavFile.h"

#include "MediaFile.h"

#include <climits>

namespace {

constexpr quint32 FourCC(const char (&s)[5]) {
    return quint32(quint8(s[0])) | (quint32(quint8(s[1])) << 8) | (quint32(quint8(s[2])) << 16) |
           (quint32(quint8(s[3])) << 24);
}

// A chunk's size with its pad byte, in 64 bits: 0xFFFFFFFF rounds up to
// 2^32, not to 0.
constexpr quint64 RoundUp2(quint32 v) {
    return (quint64(v) + 1) & ~quint64(1);
}

// The walk gives up (and leaves the length to the player) after this many
// chunks: real files have a handful, and a file made of millions of empty
// chunks must not turn a header probe into a scan.
constexpr int MaxChunks = 1024;

// Chunks the parser steps over while it looks for "fmt ".
bool SkippedBeforeFormat(quint32 tag) {
    static const quint32 tags[] = {FourCC("JUNK"), FourCC("JUNQ"), FourCC("bext"), FourCC("BEXT"),
                                   FourCC("LIST"), FourCC("ID32"), FourCC("id3 "), FourCC("IDVX"),
                                   FourCC("iXML"), FourCC("qlty"), FourCC("mext"), FourCC("levl"),
                                   FourCC("link"), FourCC("axml")};
    for (quint32 t : tags)
        if (t == tag)
            return true;
    return false;
}

struct TWaveFormat {
    quint16 Tag = 0;
    quint16 Channels = 0;
    quint32 Rate = 0;
    quint32 ByteRate = 0;
    quint16 BlockAlign = 0;
    quint16 Bits = 0;
};

// Integer PCM and IEEE float with self-consistent fields: the cases in which
// the byte rate in the header is the one the parser uses for the duration.
bool PlainFormat(const QByteArray& fmt, TWaveFormat* f) {
    if (fmt.size() < 16)
        return false;
    const char* p = fmt.constData();
    f->Tag = ReadLE16(p);
    f->Channels = ReadLE16(p + 2);
    f->Rate = ReadLE32(p + 4);
    f->ByteRate = ReadLE32(p + 8);
    f->BlockAlign = ReadLE16(p + 12);
    f->Bits = ReadLE16(p + 14);
    quint16 sampleTag = f->Tag;
    if (f->Tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID,
        // whose remaining 14 bytes are the fixed KSDATAFORMAT suffix.
        static const char suffix[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
        if (fmt.size() < 40 || ReadLE16(p + 16) < 22 ||
            QByteArray(p + 26, 14) != QByteArray(suffix, 14))
            return false;
        sampleTag = ReadLE16(p + 24);
    }
    const bool intPcm =
        sampleTag == 1 && (f->Bits == 8 || f->Bits == 16 || f->Bits == 24 || f->Bits == 32);
    const bool floatPcm = sampleTag == 3 && (f->Bits == 32 || f->Bits == 64);
    if (!intPcm && !floatPcm)
        return false;
    if (f->Channels < 1 || f->Channels > 8 || f->Rate < 1000 || f->Rate > 192000)
        return false;
    return f->BlockAlign == f->Channels * (f->Bits / 8) &&
           f->ByteRate == quint32(f->BlockAlign) * f->Rate;
}

} // namespace

// Bounded work for any input: at most MaxChunks chunk headers of 8 bytes (and
// a 4-byte list type) are read, plus the first 40 bytes of the format chunk.
// Offsets are 64-bit and every chunk moves the offset on by at least 8 bytes,
// so the walk ends at the end of the file or at the chunk limit.
int ReadWaveLength(const TMediaFileReader& file, bool* streamOnly) {
    bool streamed = false;
    if (!streamOnly)
        streamOnly = &streamed;
    *streamOnly = false;
    const qint64 fileSize = file.Size();
    const QByteArray head = file.ReadAt(0, 12);
    if (DetectMediaKind(head) != TMediaKind::Wave)
        return -1;

    // The format chunk after any of the chunks allowed before it.
    quint64 offset = 12;
    TWaveFormat format;
    int chunks = 0;
    for (;; ++chunks) {
        if (chunks == MaxChunks)
            return -1;
        const QByteArray hdr = file.ReadAt(offset, 8);
        if (hdr.size() < 8)
            return -1;
        const quint32 tag = ReadLE32(hdr.constData());
        const quint32 size = ReadLE32(hdr.constData() + 4);
        if (offset + 8 + size > quint64(fileSize))
            return -1;
        if (tag == FourCC("fmt ")) {
            // Only the first 40 bytes matter (the extensible layout).
            if (!PlainFormat(file.ReadAt(offset + 8, qMin<quint32>(size, 40)), &format))
                return -1;
            offset += 8 + RoundUp2(size);
            break;
        }
        if (!SkippedBeforeFormat(tag))
            return -1;
        offset += 8 + RoundUp2(size);
    }

    // The chunks up to the end of the file, each followed by its pad byte
    // when its size is odd (the player is then given the file as a stream,
    // see the header); a data chunk that claims more than the file holds (or
    // 0) is cut to the end of the file. Bytes too few for a chunk header at
    // the end are no chunk.
    bool gotData = false;
    quint64 dataSize = 0;
    for (; offset < quint64(fileSize); ++chunks) {
        if (chunks == MaxChunks)
            return -1;
        const QByteArray hdr = file.ReadAt(offset, 8);
        if (hdr.size() < 8) {
            if (!gotData)
                return -1;
            *streamOnly = true;
            break;
        }
        const quint32 tag = ReadLE32(hdr.constData());
        quint32 size = ReadLE32(hdr.constData() + 4);
        if (tag == FourCC("data")) {
            offset += 8;
            const quint64 left = quint64(fileSize) > offset ? quint64(fileSize) - offset : 0;
            if (size == 0 || size > left)
                size = quint32(left);
            gotData = true;
            dataSize = size;
            offset += RoundUp2(size);
            if (size % 2 != 0)
                *streamOnly = true;
        } else if (tag == FourCC("LIST")) {
            const QByteArray list = file.ReadAt(offset + 8, 4);
            if (list.size() < 4)
                return -1;
            if (list != "INFO") {
                if (list == "adtl")
                    return -1;
                offset += 8 + RoundUp2(size);
                continue;
            }
            offset += 12;
            // The list's size less its type, as a signed 32-bit value: a
            // size below 4 (or above 2^31 + 3) adds nothing.
            const qint32 infoSize = qint32(size - 4);
            if (infoSize > 0)
                offset += RoundUp2(quint32(infoSize));
        } else if (tag == FourCC("fact")) {
            // Read (a sample count, unused for PCM) when it has 4 bytes.
            if (size >= 4 && offset + 12 > quint64(fileSize))
                return -1;
            offset += 8 + RoundUp2(size);
        } else if (tag == FourCC("cue ") || tag == FourCC("smpl") || tag == FourCC("acid")) {
            // Parsed by the player in ways that can fail or stop early.
            return -1;
        } else {
            offset += 8 + RoundUp2(size);
        }
    }
    if (!gotData)
        return -1;

    // Duration in ns rounded up, then whole milliseconds.
    const unsigned __int128 ns =
        (static_cast<unsigned __int128>(dataSize) * 1000000000u + format.ByteRate - 1) /
        format.ByteRate;
    const unsigned __int128 ms = ns / 1000000u;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

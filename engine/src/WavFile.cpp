#include "WavFile.h"

#include "MediaFile.h"
#include "Mp3File.h"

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
    quint16 Tag = 0; // the sub-format's tag for WAVE_FORMAT_EXTENSIBLE
    quint16 Channels = 0;
    quint32 Rate = 0;
    quint32 ByteRate = 0;
    quint16 BlockAlign = 0;
    quint16 Bits = 0;
};

// The fields of the format chunk (its first 40 bytes); false when it is too
// short, or an extensible one without its sub-format.
bool ReadFormat(const QByteArray& fmt, TWaveFormat* f) {
    if (fmt.size() < 16)
        return false;
    const char* p = fmt.constData();
    f->Tag = ReadLE16(p);
    f->Channels = ReadLE16(p + 2);
    f->Rate = ReadLE32(p + 4);
    f->ByteRate = ReadLE32(p + 8);
    f->BlockAlign = ReadLE16(p + 12);
    f->Bits = ReadLE16(p + 14);
    if (f->Tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID,
        // whose remaining 14 bytes are the fixed KSDATAFORMAT suffix.
        static const char suffix[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
        if (fmt.size() < 40 || ReadLE16(p + 16) < 22 ||
            QByteArray(p + 26, 14) != QByteArray(suffix, 14))
            return false;
        f->Tag = ReadLE16(p + 24);
    }
    return true;
}

// Integer PCM and IEEE float with self-consistent fields: the cases in which
// the byte rate in the header is the one the parser uses for the duration.
bool PlainFormat(const TWaveFormat& f) {
    const bool intPcm = f.Tag == 1 && (f.Bits == 8 || f.Bits == 16 || f.Bits == 24 || f.Bits == 32);
    const bool floatPcm = f.Tag == 3 && (f.Bits == 32 || f.Bits == 64);
    if (!intPcm && !floatPcm)
        return false;
    if (f.Channels < 1 || f.Channels > 8 || f.Rate < 1000 || f.Rate > 192000)
        return false;
    return f.BlockAlign == f.Channels * (f.Bits / 8) &&
           f.ByteRate == quint32(f.BlockAlign) * f.Rate;
}

// The compressed formats: what GStreamer's parser and the decoders from
// Debian take of them. The parser hands on whole blocks only; a decoder
// makes the same number of samples of every block, whatever the header's
// own count of samples per block says.
struct TCodecRule {
    quint16 Tag;
    TWaveCodec Codec;
    const char* Name;
    const char* Caps; // the parser's caps, without rate and channels
    quint32 MinRate, MaxRate;
    quint16 MaxChannels;
    quint16 MinBlock, MaxBlock; // the decoder's limits; 0: no blocks
};

const TCodecRule CodecRules[] = {
    {0x0011, TWaveCodec::ImaAdpcm, "IMA-ADPCM", "audio/x-adpcm, layout=(string)dvi", 1000, 96000, 2,
     64, 8192},
    {0x0002, TWaveCodec::MsAdpcm, "Microsoft-ADPCM", "audio/x-adpcm, layout=(string)microsoft",
     1000, 96000, 2, 64, 8192},
    {0x0031, TWaveCodec::Gsm, "GSM 6.10", "audio/ms-gsm", 1000, 96000, 1, 65, 65},
    {0x0055, TWaveCodec::Mpeg, "MPEG Layer 3", "audio/mpeg, mpegversion=(int)1, layer=(int)3", 8000,
     48000, 2, 0, 0},
};

const TCodecRule* CodecRule(quint16 tag) {
    for (const TCodecRule& rule : CodecRules)
        if (rule.Tag == tag)
            return &rule;
    return nullptr;
}

// The samples per channel a decoder makes of one block; 0 when the block
// does not divide as the format lays it out.
quint32 SamplesPerBlock(TWaveCodec codec, quint16 block, quint16 channels) {
    switch (codec) {
    case TWaveCodec::ImaAdpcm:
        // A 4-byte header per channel (its first sample), then groups of 4
        // bytes per channel, 8 samples each.
        if ((block - 4 * channels) % (4 * channels) != 0)
            return 0;
        return quint32(block - 4 * channels) * 2 / channels + 1;
    case TWaveCodec::MsAdpcm:
        // A 7-byte header per channel (two samples), then two samples a byte.
        return quint32(block - 7 * channels) * 2 / channels + 2;
    case TWaveCodec::Gsm:
        return 320; // two 160-sample frames in 65 bytes
    default:
        return 0;
    }
}

// Whether the compressed format's fields are ones the parser and a decoder
// take.
bool CompressedFormat(const TWaveFormat& f, const TCodecRule& rule) {
    if (f.Channels < 1 || f.Channels > rule.MaxChannels || f.Rate < rule.MinRate ||
        f.Rate > rule.MaxRate)
        return false;
    if (rule.MinBlock == 0)
        return true; // MPEG: the frames carry what the decoder needs
    if (f.BlockAlign < rule.MinBlock || f.BlockAlign > rule.MaxBlock ||
        SamplesPerBlock(rule.Codec, f.BlockAlign, f.Channels) == 0)
        return false;
    // The parser refuses a byte rate above one block a sample; the ADPCM
    // ones it works out itself.
    return rule.Codec != TWaveCodec::Gsm || quint64(f.ByteRate) <= quint64(f.BlockAlign) * f.Rate;
}

// How far the reader looks for a block that decodes: a file whose first
// 4 MB of data hold none is left to the player.
constexpr quint64 MaxBlockSearch = 4 * 1024 * 1024;

enum class TBlocks { Decodable, None, NotSeen };

// Whether a block of the data decodes, looked for from the first on. The
// decoder skips a block whose header is broken (an IMA block's fourth byte
// per channel not 0, a Microsoft one's predictor above 6), and the player
// refuses a file in which no block decodes. GSM frames have nothing that
// fails.
TBlocks FirstDecodableBlock(const TMediaFileReader& file, qint64 start, quint64 size,
                            TWaveCodec codec, quint16 block, quint16 channels) {
    if (codec != TWaveCodec::ImaAdpcm && codec != TWaveCodec::MsAdpcm)
        return TBlocks::Decodable;
    const quint64 blocks = size / block;
    const quint64 perRead = qMax<quint64>(1, 64 * 1024 / block);
    for (quint64 first = 0; first < blocks; first += perRead) {
        if (first * block >= MaxBlockSearch)
            return TBlocks::NotSeen;
        const quint64 count = qMin(perRead, blocks - first);
        const QByteArray bytes = file.ReadAt(start + qint64(first * block), qint64(count * block));
        if (quint64(bytes.size()) < count * block)
            return TBlocks::NotSeen; // a read error
        for (quint64 b = 0; b < count; ++b) {
            const auto* h = reinterpret_cast<const quint8*>(bytes.constData() + b * block);
            bool good = true;
            for (int c = 0; c < channels; ++c)
                good &= codec == TWaveCodec::ImaAdpcm ? h[c * 4 + 3] == 0 : h[c] <= 6;
            if (good)
                return TBlocks::Decodable;
        }
    }
    return TBlocks::None;
}

int RoundedMs(quint64 samples, quint32 rate) {
    const quint64 ms = (samples * 1000 + rate / 2) / rate;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

} // namespace

// Offsets are 64-bit and every chunk moves the offset on by at least 8
// bytes, so the walk ends at the end of the file or at the chunk limit.
TWaveInfo ReadWaveInfo(const TMediaFileReader& file) {
    TWaveInfo info;
    const qint64 fileSize = file.Size();
    const QByteArray head = file.ReadAt(0, 12);
    if (DetectMediaKind(head) != TMediaKind::Wave)
        return info;

    // The format chunk after any of the chunks allowed before it.
    quint64 offset = 12;
    TWaveFormat format;
    const TCodecRule* rule = nullptr;
    int chunks = 0;
    for (;; ++chunks) {
        if (chunks == MaxChunks)
            return info;
        const QByteArray hdr = file.ReadAt(offset, 8);
        if (hdr.size() < 8)
            return info;
        const quint32 tag = ReadLE32(hdr.constData());
        const quint32 size = ReadLE32(hdr.constData() + 4);
        if (offset + 8 + size > quint64(fileSize))
            return info;
        if (tag == FourCC("fmt ")) {
            // Only the first 40 bytes matter (the extensible layout).
            const QByteArray fmt = file.ReadAt(offset + 8, qMin<quint32>(size, 40));
            if (!ReadFormat(fmt, &format))
                return info;
            rule = CodecRule(format.Tag);
            if (rule) {
                info.Codec = rule->Codec;
                info.Name = rule->Name;
                if (!CompressedFormat(format, *rule)) {
                    info.Damaged = true;
                    return info;
                }
                info.DecoderCaps = QByteArray(rule->Caps) + ", rate=(int)" +
                                   QByteArray::number(format.Rate) + ", channels=(int)" +
                                   QByteArray::number(format.Channels);
                if (rule->MinBlock > 0)
                    info.DecoderCaps +=
                        ", block_align=(int)" + QByteArray::number(format.BlockAlign);
            } else if (PlainFormat(format)) {
                info.Codec = TWaveCodec::Pcm;
            } else {
                return info;
            }
            if (info.Codec == TWaveCodec::Mpeg && format.BlockAlign != 1)
                info.BlockAlignAt = qint64(offset) + 8 + 12;
            offset += 8 + RoundUp2(size);
            break;
        }
        if (!SkippedBeforeFormat(tag))
            return info;
        offset += 8 + RoundUp2(size);
    }

    // The chunks up to the end of the file, each followed by its pad byte
    // when its size is odd (the player is then given the file as a stream,
    // see the header); a data chunk that claims more than the file holds (or
    // 0) is cut to the end of the file, any other chunk to 2^31 - 1 bytes and
    // then to the end of the file. Bytes too few for a chunk header at the
    // end are no chunk.
    bool gotData = false;
    bool streamOnly = false;
    quint64 dataSize = 0;
    quint32 fact = 0; // the first fact chunk's sample count, 0: none
    for (; offset < quint64(fileSize); ++chunks) {
        if (chunks == MaxChunks)
            return info;
        const QByteArray hdr = file.ReadAt(offset, 8);
        if (hdr.size() < 8) {
            if (!gotData)
                return info;
            streamOnly = true;
            break;
        }
        const quint32 tag = ReadLE32(hdr.constData());
        quint32 size = ReadLE32(hdr.constData() + 4);
        const quint64 left = quint64(fileSize) - offset - 8;
        if (tag == FourCC("data")) {
            offset += 8;
            if (size == 0 || size > left)
                size = quint32(left);
            gotData = true;
            info.DataStart = qint64(offset);
            info.DataEnd = qint64(offset + size);
            dataSize = size;
            offset += RoundUp2(size);
            if (size % 2 != 0)
                streamOnly = true;
            continue;
        }
        size = quint32(qMin<quint64>(qMin<quint32>(size, INT32_MAX), left));
        if (tag == FourCC("LIST")) {
            if (size < 4) {
                // The parser stops reading chunks here.
                if (!gotData)
                    return info;
                break;
            }
            const QByteArray list = file.ReadAt(offset + 8, 4);
            if (list == "adtl")
                return info;
            // An INFO list's items are read in one piece after its type.
            offset += list == "INFO" ? 12 + RoundUp2(size - 4) : 8 + RoundUp2(size);
        } else if (tag == FourCC("fact")) {
            // A sample count, when the chunk has its 4 bytes (not read for
            // MPEG audio, nor once a count other than 0 was).
            if (size >= 4 && fact == 0 && info.Codec != TWaveCodec::Mpeg)
                fact = ReadLE32(file.ReadAt(offset + 8, 4).leftJustified(4, '\0').constData());
            offset += 8 + RoundUp2(size);
        } else if (tag == FourCC("cue ") || tag == FourCC("smpl") || tag == FourCC("acid")) {
            // Parsed by the player in ways that can fail or stop early.
            return info;
        } else {
            offset += 8 + RoundUp2(size);
        }
    }
    if (!gotData)
        return info;
    info.StreamOnly = streamOnly || info.BlockAlignAt >= 0;

    switch (info.Codec) {
    case TWaveCodec::Pcm: {
        // Duration in ns rounded up, then whole milliseconds.
        const unsigned __int128 ns =
            (static_cast<unsigned __int128>(dataSize) * 1000000000u + format.ByteRate - 1) /
            format.ByteRate;
        const unsigned __int128 ms = ns / 1000000u;
        info.LengthMs = ms > INT_MAX ? INT_MAX : int(ms);
        break;
    }
    case TWaveCodec::ImaAdpcm:
    case TWaveCodec::MsAdpcm:
    case TWaveCodec::Gsm: {
        // The samples of the whole blocks (a block cut short is not played);
        // the fact chunk's count where it lies within the last of them, as
        // it does when the encoder filled the last block up.
        const quint64 perBlock = SamplesPerBlock(info.Codec, format.BlockAlign, format.Channels);
        if (info.Codec != TWaveCodec::Gsm) {
            info.BlockAlign = format.BlockAlign;
            info.Rate = format.Rate;
            info.BlockSamples = quint32(perBlock);
        }
        const quint64 held = dataSize / format.BlockAlign * perBlock;
        const quint64 samples = fact > 0 && fact <= held && fact + perBlock > held ? fact : held;
        switch (FirstDecodableBlock(file, info.DataStart, dataSize, info.Codec, format.BlockAlign,
                                    format.Channels)) {
        case TBlocks::Decodable:
            info.LengthMs = RoundedMs(samples, format.Rate);
            break;
        case TBlocks::None:
            // Nothing the decoder takes (no whole block at all is a file
            // without samples).
            if (held > 0)
                info.Damaged = true;
            else
                info.LengthMs = 0;
            break;
        case TBlocks::NotSeen:
            break;
        }
        break;
    }
    default:
        break; // MPEG: its frames tell
    }
    return info;
}

int ReadWaveLength(const TMediaFileReader& file, bool* streamOnly) {
    const TWaveInfo info = ReadWaveInfo(file);
    if (streamOnly)
        *streamOnly = info.StreamOnly;
    if (info.Codec != TWaveCodec::Mpeg || info.Damaged || info.DataEnd <= info.DataStart)
        return info.LengthMs;
    const TMpegHead head = ReadMpegHeadIn(file, info.DataStart, info.DataEnd);
    if (!head.Vouched)
        return -1;
    return head.NeedsWalk ? WalkMpegFrames(file, head) : head.LengthMs;
}

/*
 * Turns a wave file into one of two streams that are read buffer by buffer. Both openers go the
 * same way: they open the reader, pass on its error if that fails, read the header once, and move
 * the reader into the stream, which owns it from then on. The byte stream keeps no position and
 * serves whatever offset it is asked for. The block stream keeps its own: Seek sets the block that
 * the next Read sends.
 */
#include "WaveSource.h"

#include "MediaFile.h"
#include "SourceStream.h"
#include "WavFile.h"

namespace {

// What one buffer carries at most.
constexpr qint64 BlockBytes = 64 * 1024;

const QString NoBlocks = QStringLiteral("Die Datei enthält keine ADPCM-Blöcke");

class TWaveBytes : public TSourceStream {
public:
    TWaveBytes(std::unique_ptr<TMediaFileReader> file, qint64 blockAlignAt)
        : FFile(std::move(file)), FBlockAlignAt(blockAlignAt) {}

    GstFormat Format() const override { return GST_FORMAT_BYTES; }
    GstCaps* Caps() const override { return gst_caps_new_empty_simple("audio/x-wav"); }
    gint64 Length() const override { return FFile->Size(); }

    GstBuffer* Read(guint64 position, guint length) override {
        // Compared unsigned, so a position too large for qint64 ends here instead of turning
        // negative in the cast below.
        if (position >= guint64(FFile->Size()))
            return nullptr;
        const auto offset = qint64(position);
        // A length of 0 asks for no particular size and gets a full buffer.
        const qint64 want = length > 0 ? qMin<qint64>(length, BlockBytes) : BlockBytes;
        QByteArray bytes = FFile->ReadAt(offset, want);
        // The little-endian 16-bit 1, byte by byte as it falls in this buffer.
        for (qint64 at = FBlockAlignAt; at >= 0 && at < FBlockAlignAt + 2; ++at)
            if (at >= offset && at < offset + bytes.size())
                bytes[at - offset] = at == FBlockAlignAt ? '\1' : '\0';
        if (bytes.isEmpty())
            return nullptr;
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
        GST_BUFFER_OFFSET(buffer) = guint64(offset);
        GST_BUFFER_OFFSET_END(buffer) = guint64(offset + bytes.size());
        return buffer;
    }

    // The end itself is a valid target; the next Read there returns nullptr.
    bool Seek(guint64 offset) override { return offset <= guint64(FFile->Size()); }

private:
    std::unique_ptr<TMediaFileReader> FFile;
    const qint64 FBlockAlignAt; // -1: none
};

class TWaveBlocks : public TSourceStream {
public:
    // Integer division drops a block cut short: 10000 bytes in blocks of 1024 give 9.
    TWaveBlocks(std::unique_ptr<TMediaFileReader> file, const TWaveInfo& info)
        : FFile(std::move(file)), FCaps(info.DecoderCaps), FDataStart(info.DataStart),
          FBlockAlign(info.BlockAlign), FRate(info.Rate), FBlockSamples(info.BlockSamples),
          FBlocks((info.DataEnd - info.DataStart) / qMax<qint64>(1, info.BlockAlign)) {}

    GstFormat Format() const override { return GST_FORMAT_TIME; }
    GstCaps* Caps() const override { return gst_caps_from_string(FCaps.constData()); }
    gint64 Length() const override { return gint64(TimeOf(FBlocks)); }

    // Both arguments are ignored; FNext alone decides what is sent. With blocks of 1024 bytes a
    // buffer carries up to 64 of them.
    GstBuffer* Read(guint64, guint) override {
        const qint64 first = FNext;
        const qint64 count = qMin(FBlocks - first, qMax<qint64>(1, BlockBytes / FBlockAlign));
        const QByteArray bytes =
            count > 0 ? FFile->ReadAt(FDataStart + first * FBlockAlign, count * FBlockAlign)
                      : QByteArray();
        // Whole blocks only; a read that comes back short (the file shrank, a
        // read error) ends the stream after what it holds.
        const qint64 got = bytes.size() / FBlockAlign;
        if (got <= 0)
            return nullptr;
        // After a short read FNext jumps to the end, so that the next call finds nothing left to
        // send.
        FNext = got < count ? FBlocks : first + got;
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(got * FBlockAlign));
        GST_BUFFER_PTS(buffer) = TimeOf(first);
        // The difference of two rounded start times, not a rounded length, so each buffer ends
        // exactly where the next begins.
        GST_BUFFER_DURATION(buffer) = TimeOf(first + got) - TimeOf(first);
        return buffer;
    }

    bool Seek(guint64 time) override {
        // The block that holds the target's sample (the decoder clips what
        // comes before the target).
        const guint64 sample = gst_util_uint64_scale_int(time, int(FRate), GST_SECOND);
        // At 22050 Hz and 505 samples a block, a seek to 1 s gives sample 22050 and so block 43,
        // which starts at sample 21715. A time past the end gives FBlocks, where Read ends the
        // stream.
        FNext = qMin<qint64>(qint64(sample / FBlockSamples), FBlocks);
        return true;
    }

private:
    GstClockTime TimeOf(qint64 block) const {
        // The scaling keeps its intermediate product in 128 bits; samples times GST_SECOND would
        // overflow 64 bits after some 18 billion samples.
        return gst_util_uint64_scale_int(guint64(block) * FBlockSamples, GST_SECOND, int(FRate));
    }

    std::unique_ptr<TMediaFileReader> FFile;
    const QByteArray FCaps;
    const qint64 FDataStart;
    const qint64 FBlockAlign;
    const quint32 FRate;
    const quint32 FBlockSamples;
    const qint64 FBlocks; // whole ones: the decoder takes no block cut short
    qint64 FNext = 0;     // the next block to send
};

std::unique_ptr<TMediaFileReader> OpenFile(const QByteArray& path, QString* error) {
    auto file = std::make_unique<TMediaFileReader>(path);
    if (!file->IsOpen()) {
        *error = file->Error();
        return nullptr;
    }
    return file;
}

} // namespace

std::unique_ptr<TSourceStream> OpenWaveBytes(const QByteArray& path, QString* error) {
    std::unique_ptr<TMediaFileReader> file = OpenFile(path, error);
    if (!file)
        return nullptr;
    const TWaveInfo info = ReadWaveInfo(*file);
    return std::make_unique<TWaveBytes>(std::move(file), info.BlockAlignAt);
}

std::unique_ptr<TSourceStream> OpenWaveBlocks(const QByteArray& path, QString* error) {
    std::unique_ptr<TMediaFileReader> file = OpenFile(path, error);
    if (!file)
        return nullptr;
    const TWaveInfo info = ReadWaveInfo(*file);
    GstCaps* caps = info.DecoderCaps.isEmpty() ? nullptr
                                               : gst_caps_from_string(info.DecoderCaps.constData());
    // TWaveBlocks divides by the block size, the rate and the samples per block, so none may be 0
    // past this point. The caps are parsed here only to see that they can be; Caps() builds its
    // own.
    if (!caps || info.BlockSamples == 0 || info.Rate == 0 || info.BlockAlign == 0 ||
        info.DataEnd - info.DataStart < info.BlockAlign) {
        if (caps)
            gst_caps_unref(caps);
        *error = NoBlocks;
        return nullptr;
    }
    gst_caps_unref(caps);
    return std::make_unique<TWaveBlocks>(std::move(file), info);
}

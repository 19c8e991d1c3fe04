#include "WaveSource.h"

#include "MediaFile.h"
#include "WavFile.h"

#include <gst/app/gstappsrc.h>

#include <atomic>

namespace {

// What one buffer carries at most.
constexpr qint64 BlockBytes = 64 * 1024;

struct TWaveStream {
    TWaveStream(const QByteArray& path, qint64 blockAlignAt)
        : File(path), BlockAlignAt(blockAlignAt) {}
    TMediaFileReader File;
    const qint64 BlockAlignAt; // -1: none
    // The next byte to send: set by a seek, moved on by each buffer. Both
    // run on the element's streaming side, one after the other.
    std::atomic<qint64> Offset{0};
};

void NeedData(GstAppSrc* src, guint length, gpointer data) {
    auto* stream = static_cast<TWaveStream*>(data);
    const qint64 offset = stream->Offset.load();
    const qint64 want = length > 0 ? qMin<qint64>(length, BlockBytes) : BlockBytes;
    QByteArray bytes = stream->File.ReadAt(offset, want);
    // The little-endian 16-bit 1, byte by byte as it falls in this buffer.
    for (qint64 at = stream->BlockAlignAt; at >= 0 && at < stream->BlockAlignAt + 2; ++at)
        if (at >= offset && at < offset + bytes.size())
            bytes[at - offset] = at == stream->BlockAlignAt ? '\1' : '\0';
    if (bytes.isEmpty()) {
        gst_app_src_end_of_stream(src);
        return;
    }
    stream->Offset.store(offset + bytes.size());
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    GST_BUFFER_OFFSET(buffer) = guint64(offset);
    gst_app_src_push_buffer(src, buffer);
}

gboolean SeekData(GstAppSrc*, guint64 offset, gpointer data) {
    auto* stream = static_cast<TWaveStream*>(data);
    if (offset > guint64(stream->File.Size()))
        return FALSE;
    stream->Offset.store(qint64(offset));
    return TRUE;
}

void FreeStream(gpointer data) {
    delete static_cast<TWaveStream*>(data);
}

struct TBlockStream {
    TBlockStream(const QByteArray& path, const TWaveInfo& info)
        : File(path), DataStart(info.DataStart), BlockAlign(info.BlockAlign), Rate(info.Rate),
          BlockSamples(info.BlockSamples),
          Blocks((info.DataEnd - info.DataStart) / qMax<qint64>(1, info.BlockAlign)) {}
    TMediaFileReader File;
    const qint64 DataStart;
    const qint64 BlockAlign;
    const quint32 Rate;
    const quint32 BlockSamples;
    const qint64 Blocks; // whole ones: the decoder takes no block cut short
    // The next block to send: set by a seek, moved on by each buffer, both
    // on the element's streaming side.
    std::atomic<qint64> Next{0};

    GstClockTime TimeOf(qint64 block) const {
        return gst_util_uint64_scale_int(guint64(block) * BlockSamples, GST_SECOND, int(Rate));
    }
};

void NeedBlocks(GstAppSrc* src, guint, gpointer data) {
    auto* stream = static_cast<TBlockStream*>(data);
    const qint64 first = stream->Next.load();
    const qint64 count =
        qMin(stream->Blocks - first, qMax<qint64>(1, BlockBytes / stream->BlockAlign));
    const QByteArray bytes =
        count > 0 ? stream->File.ReadAt(stream->DataStart + first * stream->BlockAlign,
                                        count * stream->BlockAlign)
                  : QByteArray();
    // Whole blocks only; a read that comes back short (the file shrank, a
    // read error) ends the stream after what it holds.
    const qint64 got = bytes.size() / stream->BlockAlign;
    if (got <= 0) {
        gst_app_src_end_of_stream(src);
        return;
    }
    stream->Next.store(got < count ? stream->Blocks : first + got);
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(got * stream->BlockAlign));
    GST_BUFFER_PTS(buffer) = stream->TimeOf(first);
    GST_BUFFER_DURATION(buffer) = stream->TimeOf(first + got) - stream->TimeOf(first);
    gst_app_src_push_buffer(src, buffer);
}

gboolean SeekBlocks(GstAppSrc*, guint64 time, gpointer data) {
    // Time format: the target in ns; the block that holds its sample (the
    // decoder clips what comes before the target).
    auto* stream = static_cast<TBlockStream*>(data);
    const guint64 sample = gst_util_uint64_scale_int(time, int(stream->Rate), GST_SECOND);
    stream->Next.store(qMin<qint64>(qint64(sample / stream->BlockSamples), stream->Blocks));
    return TRUE;
}

} // namespace

void AttachWaveBlocks(GstElement* appsrc, const QByteArray& path, const TWaveInfo& info) {
    GstAppSrc* src = GST_APP_SRC(appsrc);
    auto* stream = new TBlockStream(path, info);
    GstCaps* caps = gst_caps_from_string(info.DecoderCaps.constData());
    if (!stream->File.IsOpen() || !caps || info.BlockSamples == 0 || info.Rate == 0 ||
        info.BlockAlign == 0) {
        if (caps)
            gst_caps_unref(caps);
        delete stream;
        gst_app_src_end_of_stream(src);
        return;
    }
    gst_app_src_set_caps(src, caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_SEEKABLE);
    g_object_set(appsrc, "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
    gst_app_src_set_duration(src, stream->TimeOf(stream->Blocks));
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = NeedBlocks;
    callbacks.seek_data = SeekBlocks;
    gst_app_src_set_callbacks(src, &callbacks, stream,
                              [](gpointer data) { delete static_cast<TBlockStream*>(data); });
}

void AttachWaveFile(GstElement* appsrc, const QByteArray& path, qint64 blockAlignAt) {
    GstAppSrc* src = GST_APP_SRC(appsrc);
    auto* stream = new TWaveStream(path, blockAlignAt);
    if (!stream->File.IsOpen()) {
        delete stream;
        gst_app_src_end_of_stream(src);
        return;
    }
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
    gst_app_src_set_caps(src, caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_SEEKABLE);
    gst_app_src_set_size(src, stream->File.Size());
    g_object_set(appsrc, "format", GST_FORMAT_BYTES, "is-live", FALSE, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = NeedData;
    callbacks.seek_data = SeekData;
    gst_app_src_set_callbacks(src, &callbacks, stream, FreeStream);
}

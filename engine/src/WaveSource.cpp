#include "WaveSource.h"

#include "MediaFile.h"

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

} // namespace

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

// The wave file streams of the program's own source on any bytes as a file:
// each read makes progress and the stream ends after as many reads as the
// file can hold; the ADPCM blocks come in whole blocks, stamped in order,
// and end at the stream's length; a seek anywhere (the input's last bytes
// pick where) goes on from a block at or before the target; the bytes of a
// streamed file come back in order, every one, where not the block
// alignment the stream rewrites.

#include "FuzzCheck.h"
#include "MemFile.h"
#include "SourceStream.h"
#include "WaveSource.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace {

// Reads stream to its end, at most bound reads; the buffers' total size.
qint64 ReadToEnd(TSourceStream& stream, qint64 bound, GstClockTime* lastEnd, bool bytes,
                 const uint8_t* data, size_t size) {
    qint64 total = 0, reads = 0;
    GstClockTime end = 0;
    while (GstBuffer* buffer = stream.Read(bytes ? guint64(total) : 0, 0)) {
        FUZZ_CHECK(++reads <= bound);
        const gsize got = gst_buffer_get_size(buffer);
        FUZZ_CHECK(got > 0);
        if (bytes) {
            FUZZ_CHECK(GST_BUFFER_OFFSET(buffer) == guint64(total));
            FUZZ_CHECK(qint64(got) <= qint64(size) - total);
            GstMapInfo map;
            FUZZ_CHECK(gst_buffer_map(buffer, &map, GST_MAP_READ));
            // The block alignment may be rewritten (two bytes); nothing else.
            int changed = 0;
            for (gsize i = 0; i < got; ++i)
                changed += map.data[i] != data[total + qint64(i)];
            gst_buffer_unmap(buffer, &map);
            FUZZ_CHECK(changed <= 2);
        } else {
            FUZZ_CHECK(GST_BUFFER_PTS(buffer) >= end || end == 0);
            end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
        }
        total += qint64(got);
        gst_buffer_unref(buffer);
    }
    *lastEnd = end;
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    FUZZ_CHECK(initialised);
    const TMemFile file(data, size);
    FUZZ_CHECK(!file.Path().isEmpty());
    QString error;

    if (auto stream = OpenWaveBytes(file.Path(), &error)) {
        FUZZ_CHECK(stream->Format() == GST_FORMAT_BYTES && stream->Length() == qint64(size));
        GstClockTime end = 0;
        FUZZ_CHECK(ReadToEnd(*stream, qint64(size) + 1, &end, true, data, size) == qint64(size));
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }

    error.clear();
    auto blocks = OpenWaveBlocks(file.Path(), &error);
    if (!blocks) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(blocks->Format() == GST_FORMAT_TIME && blocks->Length() > 0);
    if (GstCaps* caps = blocks->Caps())
        gst_caps_unref(caps);
    else
        FUZZ_CHECK(false);
    GstClockTime end = 0;
    const qint64 total = ReadToEnd(*blocks, qint64(size) + 1, &end, false, data, size);
    FUZZ_CHECK(total > 0 && total <= qint64(size));
    FUZZ_CHECK(end == GstClockTime(blocks->Length()));
    // A seek to a time the input picks, past the end included.
    quint32 pick = 0;
    std::memcpy(&pick, data + (size >= 4 ? size - 4 : 0), qMin<size_t>(size, 4));
    const guint64 target = guint64(pick) * GST_MSECOND / 16;
    FUZZ_CHECK(blocks->Seek(target));
    if (GstBuffer* buffer = blocks->Read(0, 0)) {
        FUZZ_CHECK(GST_BUFFER_PTS(buffer) <= target);
        gst_buffer_unref(buffer);
    } else {
        FUZZ_CHECK(target + GST_SECOND > guint64(blocks->Length()) || total < qint64(size));
    }
    return 0;
}

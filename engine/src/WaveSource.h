#pragma once
// Streams a wave file's bytes through a GStreamer appsrc element, so that
// the wave parser reads it as a stream (seekable by byte offsets) rather
// than at random.

#include <gst/gst.h>

#include <QByteArray>

// Opens path and sets caps, size and callbacks of appsrc; the element owns
// the open file from then on. A file that no longer opens is an empty
// stream. blockAlignAt (when not -1) is the offset of the format chunk's
// block alignment, which is streamed as 1: the parser hands on the data in
// whole blocks and drops a last one cut short, which for MPEG audio (whose
// frames need no blocks) holds whole frames.
void AttachWaveFile(GstElement* appsrc, const QByteArray& path, qint64 blockAlignAt = -1);

struct TWaveInfo;

// Feeds the ADPCM blocks of a wave file (info from ReadWaveInfo, with its
// BlockSamples) straight to the decoder, each stamped with the time of its
// first sample, and seeks by time to the block that holds it: the times and
// seeks are the file's own, not the parser's byte-rate estimate. A file that
// no longer opens is an empty stream.
void AttachWaveBlocks(GstElement* appsrc, const QByteArray& path, const TWaveInfo& info);

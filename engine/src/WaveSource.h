#pragma once
// Streams a wave file's bytes through a GStreamer appsrc element, so that
// the wave parser reads it as a stream (seekable by byte offsets) rather
// than at random.

#include <gst/gst.h>

#include <QByteArray>

// Opens path and sets caps, size and callbacks of appsrc; the element owns
// the open file from then on. A file that no longer opens is an empty
// stream.
void AttachWaveFile(GstElement* appsrc, const QByteArray& path);

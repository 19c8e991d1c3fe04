#pragma once
// What one of the program's own sources (FileSource.h) plays: a stream of
// buffers in time or byte format that can be positioned. The element opens
// one when it starts and frees it when it stops. Read and Seek come from
// the element's streaming side, one after the other; Format, Caps and
// Length answer queries from any thread, and never change.

#include <gst/gst.h>

class TSourceStream {
public:
    virtual ~TSourceStream() = default;
    // GST_FORMAT_TIME (buffers stamped by the stream) or GST_FORMAT_BYTES.
    virtual GstFormat Format() const = 0;
    // The stream's caps, a new reference.
    virtual GstCaps* Caps() const = 0;
    // The stream's length in its format's unit; -1 when unknown.
    virtual gint64 Length() const = 0;
    // The next buffer, at most length bytes where length is above 0: a byte
    // stream from offset, a timed one from where it stands. nullptr at the
    // end of the stream.
    virtual GstBuffer* Read(guint64 offset, guint length) = 0;
    // Goes to position (the format's unit); false when it cannot.
    virtual bool Seek(guint64 position) = 0;
};

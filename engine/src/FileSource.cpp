/*
 * Implements a push-only GStreamer source on top of GstBaseSrc that reads from one TSourceStream,
 * chosen by the scheme of the address it is given. SetUri stores the kind and path while the
 * element rests, Start opens the stream from them, Create draws buffers from it, DoSeek moves it
 * and Stop frees it. An address has to be set before the element starts, because without one the
 * kind stays None and Start fails. Caps and duration queries may come at other times, so they take
 * the object's lock and cope with a stream that is not open.
 */
#include "FileSource.h"

#include "MidiSource.h"
#include "PlaybackPipeline.h"
#include "SourceStream.h"
#include "SourceUri.h"
#include "StreamingHandOff.h"
#include "WaveSource.h"

#include <gst/base/gstbasesrc.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <new>

namespace {

// The element's own part, behind the GstBaseSrc instance. Uri, Kind and Path
// change only in the NULL and READY states (set_uri), Stream only in start
// and stop, all under the object's lock, which caps queries from any thread
// take too; the streaming side (create, and seeks, which hold the stream
// lock) uses Stream between start and stop, which the base class orders.
struct TFileSourceData {
    QByteArray Uri;
    TSourceKind Kind = TSourceKind::None;
    QByteArray Path;
    std::unique_ptr<TSourceStream> Stream;
};

// Parent has to stay the first member, since GObject uses one pointer for both the instance and
// its base. GObject allocates this struct without running C++ constructors, so the C++ members
// live behind Data, made in sonello_file_source_init and deleted in Finalize.
struct TFileSource {
    GstBaseSrc Parent;
    TFileSourceData* Data;
};

struct TFileSourceClass {
    GstBaseSrcClass ParentClass;
};

void UriHandlerInit(gpointer iface, gpointer);

// The macro derives names from its second argument: it defines sonello_file_source_get_type and
// sonello_file_source_parent_class, and expects the _init and _class_init functions below under
// exactly that prefix.
G_DEFINE_TYPE_WITH_CODE(TFileSource, sonello_file_source, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, UriHandlerInit))

TFileSourceData& DataOf(gpointer self) {
    return *reinterpret_cast<TFileSource*>(self)->Data;
}

// Bytes read per buffer from a streamed wave file.
constexpr guint WaveBytesBlock = 64 * 1024;

// Returns null with a reason in *error. None leaves the switch and gets the text for an unknown
// source, which is how an element without an address fails.
std::unique_ptr<TSourceStream> OpenStream(TSourceKind kind, const QByteArray& path,
                                          QString* error) {
    switch (kind) {
    case TSourceKind::Midi:
        return OpenMidiStream(path, error);
    case TSourceKind::WaveBlocks:
        return OpenWaveBlocks(path, error);
    case TSourceKind::WaveBytes:
        return OpenWaveBytes(path, error);
    case TSourceKind::None:
        break;
    }
    *error = QStringLiteral("Unbekannte Quelle");
    return nullptr;
}

gboolean Start(GstBaseSrc* src) {
    TFileSourceData& data = DataOf(src);
    // Kind and path are copied so that the file is opened without the lock: caps queries would
    // otherwise wait for the opening, and GST_ELEMENT_ERROR takes this same non-recursive lock
    // itself.
    GST_OBJECT_LOCK(src);
    const TSourceKind kind = data.Kind;
    const QByteArray path = data.Path;
    GST_OBJECT_UNLOCK(src);
    QString error;
    std::unique_ptr<TSourceStream> stream = OpenStream(kind, path, &error);
    if (!stream) {
        const QByteArray text = error.toUtf8();
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("%s", text.constData()),
                          ("%s", path.constData()));
        return FALSE;
    }
    // The block size is the length the base class asks Create for when it pushes.
    if (stream->Format() == GST_FORMAT_BYTES)
        gst_base_src_set_blocksize(src, WaveBytesBlock);
    GST_OBJECT_LOCK(src);
    data.Stream = std::move(stream);
    GST_OBJECT_UNLOCK(src);
    // Pairs with the TakeFromBuildingThread that begins Create, DoSeek and Stop; whoever has used
    // the stream hands it on again.
    HandToStreamingThreads(&data);
    return TRUE;
}

gboolean Stop(GstBaseSrc* src) {
    TFileSourceData& data = DataOf(src);
    TakeFromBuildingThread(&data);
    GST_OBJECT_LOCK(src);
    // The move leaves data.Stream null, so a caps query from here on is answered from the kind
    // again.
    std::unique_ptr<TSourceStream> stream = std::move(data.Stream);
    GST_OBJECT_UNLOCK(src);
    return TRUE; // the stream is freed here, outside the lock
}

// Before the stream is open only what the kind tells: the synthesiser's
// raw audio, a wave file, or anything (an ADPCM file's caps are its header's).
GstCaps* GetCaps(GstBaseSrc* src, GstCaps* filter) {
    TFileSourceData& data = DataOf(src);
    GstCaps* caps = nullptr;
    GST_OBJECT_LOCK(src);
    if (data.Stream)
        caps = data.Stream->Caps();
    else if (data.Kind == TSourceKind::Midi)
        caps = MidiStreamCaps();
    else if (data.Kind == TSourceKind::WaveBytes)
        caps = gst_caps_new_empty_simple("audio/x-wav");
    else
        caps = gst_caps_new_any();
    GST_OBJECT_UNLOCK(src);
    if (filter) {
        // The filter comes first, so the result keeps the caller's order of preference. Either way
        // the caller owns the caps returned, so each branch above has to yield a reference of its
        // own.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

gboolean IsSeekable(GstBaseSrc*) {
    return TRUE;
}

// Answers for byte streams of known length only; a stream in time format gives its length through
// the duration query instead.
gboolean GetSize(GstBaseSrc* src, guint64* size) {
    TFileSourceData& data = DataOf(src);
    if (!data.Stream || data.Stream->Format() != GST_FORMAT_BYTES || data.Stream->Length() < 0)
        return FALSE;
    *size = guint64(data.Stream->Length());
    return TRUE;
}

gboolean DoSeek(GstBaseSrc* src, GstSegment* segment) {
    TFileSourceData& data = DataOf(src);
    TakeFromBuildingThread(&data);
    if (!data.Stream)
        return FALSE;
    // A byte stream is read from the offset each buffer names.
    bool done = true;
    if (data.Stream->Format() != GST_FORMAT_BYTES) {
        // Stream time follows the start, so positions count from the beginning of the file: after
        // a seek to 30 s both are 30000000000 ns.
        segment->time = segment->start;
        // The result is kept rather than returned here, so that the stream is handed on even when
        // the seek fails.
        done = data.Stream->Seek(segment->start);
    }
    HandToStreamingThreads(&data); // a seek comes from another thread
    return done ? TRUE : FALSE;
}

GstFlowReturn Create(GstBaseSrc* src, guint64 offset, guint length, GstBuffer** out) {
    TFileSourceData& data = DataOf(src);
    TakeFromBuildingThread(&data);
    if (!data.Stream)
        return GST_FLOW_ERROR;
    GstBuffer* buffer = data.Stream->Read(offset, length);
    // Handed on before the check for the end, so that a seek or Stop after the last buffer can
    // take the stream again.
    HandToStreamingThreads(&data);
    if (!buffer)
        return GST_FLOW_EOS;
    // Stamped here; the pipeline looks at the stamps on a thread of its own.
    HandToStreamingThreads(buffer);
    *out = buffer;
    return GST_FLOW_OK;
}

gboolean Query(GstBaseSrc* src, GstQuery* query) {
    TFileSourceData& data = DataOf(src);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_SCHEDULING:
        // Pushed only, never read at random: the wave parser reads a streamed
        // file as a stream (see WaveSource.h).
        gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
        return TRUE;
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        gint64 length = -1;
        GST_OBJECT_LOCK(src);
        if (data.Stream && data.Stream->Format() == GST_FORMAT_TIME)
            length = data.Stream->Length();
        GST_OBJECT_UNLOCK(src);
        // Another format, a byte stream, a closed stream or an unknown length is left to the base
        // class below.
        if (format != GST_FORMAT_TIME || length < 0)
            break;
        gst_query_set_duration(query, GST_FORMAT_TIME, length);
        return TRUE;
    }
    default:
        break;
    }
    return GST_BASE_SRC_CLASS(sonello_file_source_parent_class)->query(src, query);
}

// Our part goes first, because the parent's finalize ends the instance that holds the pointer.
void Finalize(GObject* object) {
    delete reinterpret_cast<TFileSource*>(object)->Data;
    G_OBJECT_CLASS(sonello_file_source_parent_class)->finalize(object);
}

void sonello_file_source_class_init(TFileSourceClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    // GstBaseSrc builds its pad from the class's template called "src", so that name is fixed.
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Sonello file source", "Source/Audio/File",
                                          "MIDI songs and wave files as the player plays them",
                                          "Sonello");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = Start;
    base->stop = Stop;
    base->get_caps = GetCaps;
    base->is_seekable = IsSeekable;
    base->get_size = GetSize;
    base->do_seek = DoSeek;
    base->create = Create;
    base->query = Query;
}

void sonello_file_source_init(TFileSource* self) {
    self->Data = new TFileSourceData;
}

GstURIType UriType(GType) {
    return GST_URI_SRC;
}

const gchar* const* UriProtocols(GType) {
    // Callers get the list without owning it, so it is static; the null marks its end.
    static const gchar* const protocols[] = {
        SourceScheme(TSourceKind::Midi), SourceScheme(TSourceKind::WaveBlocks),
        SourceScheme(TSourceKind::WaveBytes), nullptr};
    return protocols;
}

gchar* GetUri(GstURIHandler* handler) {
    GST_OBJECT_LOCK(handler);
    // Copied under the lock, so SetUri cannot replace the text meanwhile; the caller frees the
    // copy. Null means no address is set.
    gchar* uri = DataOf(handler).Uri.isEmpty() ? nullptr : g_strdup(DataOf(handler).Uri.constData());
    GST_OBJECT_UNLOCK(handler);
    return uri;
}

gboolean SetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
    GstElement* element = GST_ELEMENT(handler);
    GST_OBJECT_LOCK(element);
    const bool resting = GST_STATE(element) <= GST_STATE_READY;
    GST_OBJECT_UNLOCK(element);
    if (!resting) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE,
                    "Die Quelle spielt bereits");
        return FALSE;
    }
    QByteArray path;
    const QByteArray text = uri ? QByteArray(uri) : QByteArray();
    // Parsed into locals first: a bad address leaves the previous one in place.
    const TSourceKind kind = ParseSourceUri(text, &path);
    if (kind == TSourceKind::None) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Ungültige Adresse: %s",
                    text.constData());
        return FALSE;
    }
    TFileSourceData& data = DataOf(handler);
    GST_OBJECT_LOCK(element);
    data.Uri = text;
    data.Kind = kind;
    data.Path = path;
    GST_OBJECT_UNLOCK(element);
    // Sets the unit of offsets and seeks: bytes for a streamed wave file, nanoseconds for the
    // other kinds. The base class accepts this only up to READY, which the check above has
    // established.
    gst_base_src_set_format(GST_BASE_SRC(element),
                            kind == TSourceKind::WaveBytes ? GST_FORMAT_BYTES : GST_FORMAT_TIME);
    return TRUE;
}

void UriHandlerInit(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = UriType;
    handler->get_protocols = UriProtocols;
    handler->get_uri = GetUri;
    handler->set_uri = SetUri;
}

} // namespace

// Concurrent first callers wait until the registration is done, so the schemes can be used as soon
// as this returns.
void RegisterFileSources() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitGStreamer();
        // Above any other element that might claim the schemes.
        gst_element_register(nullptr, "sonellofilesrc", GST_RANK_PRIMARY + 1,
                             sonello_file_source_get_type());
    });
}

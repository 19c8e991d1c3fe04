#include "AudioOutput.h"

#include "LatencyHold.h"
#include "PlayerTrace.h"
#include "ServerFormat.h"

#include <gst/audio/gstaudiobasesink.h>

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// A second of audio waiting in the sound server, filled in 50 ms periods:
// the server keeps playing while the machine is too busy to run the
// pipeline's threads for a while. The position stays exact (the sink counts
// what the server has played), and pausing, seeking and stopping flush it.
// The server takes half of it beyond two periods as the sink's latency
// (450 ms), which is also as far as a new stream takes back what the sink
// has rendered ahead of it: the latency hold keeps the sink from rendering
// further (HoldOutputLatency).
constexpr gint64 BufferTimeUs = 1000000;
constexpr gint64 LatencyTimeUs = 50000;

// The rate of the default output when no sound server says its own.
constexpr int FallbackRate = 48000;
// audioresample's best: a file at another rate than the output's keeps its
// highs.
constexpr int ResampleQuality = 10;

void SizeIfAudioSink(GstElement* element) {
    if (GST_IS_AUDIO_BASE_SINK(element))
        g_object_set(element, "buffer-time", BufferTimeUs, "latency-time", LatencyTimeUs, nullptr);
}

// What an audio sink says when it is asked to open its device: its error,
// or an empty text when it opens.
QString OpenError(const char* factory) {
    GstElement* sink = gst_element_factory_make(factory, nullptr);
    if (!sink)
        return QString();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    QString text;
    if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        text = QStringLiteral("unbekannter Fehler");
        GstBus* bus = gst_element_get_bus(pipeline);
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error)
                text = QString::fromUtf8(error->message);
            g_clear_error(&error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return text;
}

} // namespace

QString WhyNoAudioOutput() {
    QStringList reasons;
    for (const char* factory : {"pulsesink", "alsasink"}) {
        const QString error = OpenError(factory);
        if (!error.isEmpty())
            reasons += QString::fromLatin1(factory) + QStringLiteral(": ") + error;
    }
    return reasons.join(QStringLiteral("; "));
}

TOutputFormat DefaultOutputFormat() {
    const TServerFormat server = SoundServerFormat();
    // Without a sound server to ask (a sound card's own sink), the rate most
    // cards run at. Stereo, unless the sink is mono: the server would only
    // mix the two channels down again (and not always exactly).
    return {server.Rate > 0 ? server.Rate : FallbackRate, server.Channels == 1 ? 1 : 2};
}

GstCaps* OutputCaps(const TOutputFormat& format) {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                               G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, format.Rate,
                               "channels", G_TYPE_INT, format.Channels, nullptr);
}

namespace {

// convert ! resample ! capsfilter ! sink, in a bin whose sink pad is the
// converter's. A mono file is given to both channels of a stereo output, more
// channels are mixed down.
GstElement* ConvertingOutput(GstElement* sink, QString* error) {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* bin = gst_bin_new("output");
    if (!convert || !resample || !filter || !bin) {
        for (GstElement* element : {convert, resample, filter, bin, sink})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        *error = QStringLiteral("GStreamer-Elemente audioconvert/audioresample fehlen");
        return nullptr;
    }
    g_object_set(resample, "quality", ResampleQuality, nullptr);
    const TOutputFormat format = DefaultOutputFormat();
    qCDebug(PlayerTrace, "the output plays %d Hz, %d channels", format.Rate, format.Channels);
    GstCaps* caps = OutputCaps(format);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(bin), convert, resample, filter, sink, nullptr);
    gst_element_link_many(convert, resample, filter, sink, nullptr);
    GstPad* target = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);
    return bin;
}

} // namespace

namespace {

// The PulseAudio sinks of a process share one main loop of the client
// library, freed when the last of them closes. A caps query that a decoder
// still being built sends to a sink while it closes then locks a main loop
// that is gone, and the library aborts the process (seen as Next met a file
// that was being readied to follow). One sink of our own, opened once and
// never closed, keeps that main loop for the process's life. Its client name
// is its own, so its connection to the server is not shared with the
// players' sinks: a server that goes away and comes back leaves them none
// that is dead. Tried again at the next output while it fails (no server
// yet); never waited for by a second caller while one tries.
void KeepPulseMainLoop() {
    static std::mutex trying;
    static std::atomic<GstElement*> kept{nullptr};
    if (kept.load(std::memory_order_acquire))
        return;
    std::unique_lock lock(trying, std::try_to_lock);
    if (!lock.owns_lock() || kept.load(std::memory_order_relaxed))
        return;
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    if (!sink)
        return;
    gst_object_ref_sink(sink);
    g_object_set(sink, "client-name", "Sonello (Ausgabe)", nullptr);
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return;
    }
    kept.store(sink, std::memory_order_release);
}

} // namespace

GstElement* MakeAudioSink(const QByteArray& description, GstElement** defaultSink,
                          QString* error) {
    *defaultSink = nullptr;
    if (description.isEmpty()) {
        HoldOutputLatency();
        KeepPulseMainLoop();
        GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (!sink) {
            *error = QStringLiteral("Keine Audioausgabe verfügbar");
            return nullptr;
        }
        GstElement* output = ConvertingOutput(sink, error);
        if (output)
            *defaultSink = sink;
        return output;
    }
    GError* parseError = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.constData(), TRUE, &parseError);
    if (parseError) {
        *error = QString::fromUtf8(parseError->message);
        g_error_free(parseError);
        if (sink)
            gst_object_unref(sink);
        return nullptr;
    }
    return sink;
}

void HoldOutputLatency() {
    HoldSinkLatency(BufferTimeUs, LatencyTimeUs);
}

void SizeAudioSinks(GstElement* pipeline) {
    auto onAdded = +[](GstBin*, GstBin*, GstElement* element, gpointer) {
        SizeIfAudioSink(element);
    };
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onAdded), nullptr);
}

bool UsesStandInSink(GstElement* defaultSink) {
    bool standIn = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(defaultSink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory =
            gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0)
            standIn = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return standIn;
}

void ReportNoAudioOutput(const QString& reason) {
    static std::atomic<bool> told{false};
    if (told.exchange(true))
        return;
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

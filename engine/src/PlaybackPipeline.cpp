#include "PlaybackPipeline.h"

#include <climits>

namespace {

// playbin's GstPlayFlags: audio, with a volume element of its own.
constexpr guint PlayFlagAudio = 1u << 1;
constexpr guint PlayFlagSoftVolume = 1u << 4;

constexpr GstClockTime OpenTimeout = 15 * GST_SECOND; // a CD drive may have to spin up
constexpr GstClockTime StateTimeout = 5 * GST_SECOND;

// Whether autoaudiosink fell back to its stand-in that discards the audio
// (it does so when no sound server or card answers, with only a warning).
bool UsesStandInSink(GstElement* autoSink) {
    bool standIn = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(autoSink));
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

int NsToMs(gint64 ns) {
    const gint64 ms = ns / GST_MSECOND;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

} // namespace

void InitGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

TPlaybackPipeline::~TPlaybackPipeline() {
    if (FPipeline) {
        // Joins the streaming threads, so the bus handler is quiet afterwards.
        gst_element_set_state(FPipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(FPipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(FPipeline);
    }
    if (FClock)
        gst_object_unref(FClock);
}

bool TPlaybackPipeline::Open(const QByteArray& uri, const QByteArray& sinkDescription,
                             std::function<void(GstElement*)> sourceSetup, QString* error) {
    InitGStreamer();
    FPipeline = gst_element_factory_make("playbin", nullptr);
    if (!FPipeline) {
        *error = QStringLiteral("GStreamer-Element playbin fehlt");
        return false;
    }
    gst_object_ref_sink(FPipeline);

    GstElement* sink = nullptr;
    if (sinkDescription.isEmpty()) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
        FDefaultSink = sink;
    } else {
        GError* parseError = nullptr;
        sink = gst_parse_bin_from_description(sinkDescription.constData(), TRUE, &parseError);
        if (parseError) {
            *error = QString::fromUtf8(parseError->message);
            g_error_free(parseError);
            if (sink)
                gst_object_unref(sink);
            return false;
        }
    }
    if (!sink) {
        *error = QStringLiteral("Keine Audioausgabe verfügbar");
        return false;
    }
    g_object_set(FPipeline, "audio-sink", sink, "flags", PlayFlagAudio | PlayFlagSoftVolume, "uri",
                 uri.constData(), nullptr);
    FSourceSetup = std::move(sourceSetup);
    if (FSourceSetup) {
        auto onSourceSetup = +[](GstElement*, GstElement* source, gpointer self) {
            static_cast<TPlaybackPipeline*>(self)->FSourceSetup(source);
        };
        g_signal_connect(FPipeline, "source-setup", G_CALLBACK(onSourceSetup), this);
    }
    GstBus* bus = gst_element_get_bus(FPipeline);
    gst_bus_set_sync_handler(bus, OnBusMessage, this, nullptr);
    gst_object_unref(bus);

    const auto fail = [&](const QString& fallback) {
        std::lock_guard lock(FTextLock);
        *error = !FErrorText.isEmpty() ? FErrorText : fallback;
        return false;
    };
    if (gst_element_set_state(FPipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !WaitForState(OpenTimeout))
        return fail(QString());
    if (FDefaultSink && UsesStandInSink(FDefaultSink)) {
        std::lock_guard lock(FTextLock);
        *error = QStringLiteral("Keine Audioausgabe verfügbar");
        if (!FWarningText.isEmpty())
            *error += QStringLiteral(": ") + FWarningText;
        return false;
    }
    gint audioStreams = 0;
    g_object_get(FPipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams < 1)
        return fail(QStringLiteral("Die Datei enthält keine Audiospur"));

    FMode = mpStopped;
    FPositionNs = 0;
    FEosPending = false;
    FErrorPending = false;
    return true;
}

GstBusSyncReply TPlaybackPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<TPlaybackPipeline*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        self->FEosPending.store(true);
        break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: {
        const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        if (!isError && GST_MESSAGE_SRC(message) != GST_OBJECT_CAST(self->FDefaultSink))
            break;
        GError* gerror = nullptr;
        if (isError)
            gst_message_parse_error(message, &gerror, nullptr);
        else
            gst_message_parse_warning(message, &gerror, nullptr);
        {
            std::lock_guard lock(self->FTextLock);
            QString& text = isError ? self->FErrorText : self->FWarningText;
            if (text.isEmpty() && gerror)
                text = QString::fromUtf8(gerror->message);
        }
        g_clear_error(&gerror);
        if (isError)
            self->FErrorPending.store(true);
        break;
    }
    default:
        break;
    }
    return GST_BUS_DROP;
}

bool TPlaybackPipeline::WaitForState(GstClockTime timeout) const {
    const GstStateChangeReturn r = gst_element_get_state(FPipeline, nullptr, nullptr, timeout);
    return r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
}

int TPlaybackPipeline::DurationMs() const {
    gint64 duration = -1;
    if (!gst_element_query_duration(FPipeline, GST_FORMAT_TIME, &duration) || duration < 0)
        return -1;
    return NsToMs(duration);
}

// Takes over what the bus handler noted: an error stops the stream where it
// is; the end of the stream while playing leaves the player stopped exactly
// at its length. An end noted while not playing stays pending: the sink has
// played everything, and resuming ends at once.
void TPlaybackPipeline::TakeOverBusNews() {
    if (FErrorPending.load(std::memory_order_relaxed) && FErrorPending.exchange(false)) {
        FBroken = true;
        if (FMode == mpPlaying) {
            const gint64 position = PlayingPositionNs();
            gst_element_set_state(FPipeline, GST_STATE_PAUSED);
            LeavePlaying(position);
            FMode = mpStopped;
        }
    }
    if (FMode == mpPlaying && FEosPending.load(std::memory_order_relaxed) &&
        FEosPending.exchange(false)) {
        LeavePlaying(gint64(FLengthMs) * GST_MSECOND);
        FMode = mpStopped;
        gst_element_set_state(FPipeline, GST_STATE_PAUSED); // stops the clock
    }
}

gint64 TPlaybackPipeline::PlayingPositionNs() const {
    gint64 position = FPositionNs;
    if (FClock) {
        const GstClockTime now = gst_clock_get_time(FClock);
        const GstClockTime running = now > FBaseTime ? now - FBaseTime : 0;
        if (running > FStartRunningTime)
            position += gint64(running - FStartRunningTime);
    }
    return qMin(position, gint64(FLengthMs) * GST_MSECOND);
}

void TPlaybackPipeline::LeavePlaying(gint64 positionNs) {
    FPositionNs = positionNs;
    if (FClock) {
        gst_object_unref(FClock);
        FClock = nullptr;
    }
}

bool TPlaybackPipeline::Reprime() {
    gst_element_set_state(FPipeline, GST_STATE_READY);
    if (gst_element_set_state(FPipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !WaitForState(StateTimeout))
        return false;
    const bool ok = gst_element_seek_simple(
                        FPipeline, GST_FORMAT_TIME,
                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), FPositionNs) &&
                    WaitForState(StateTimeout);
    FEosPending = false;
    FErrorPending = false;
    FBroken = !ok;
    return ok;
}

void TPlaybackPipeline::Play() {
    TakeOverBusNews();
    if (FMode == mpPlaying)
        return;
    FMode = mpStopped;
    if (FPositionNs >= gint64(FLengthMs) * GST_MSECOND)
        return; // at the end already: nothing left to play
    if (FBroken && !Reprime())
        return;
    const GstClockTime start = gst_element_get_start_time(FPipeline);
    if (gst_element_set_state(FPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return;
    WaitForState(StateTimeout);
    // The pipeline resumes at the running time it paused at (0 after a seek);
    // from here on the position follows its clock.
    FStartRunningTime = GST_CLOCK_TIME_IS_VALID(start) ? start : 0;
    FClock = gst_element_get_clock(FPipeline);
    FBaseTime = gst_element_get_base_time(FPipeline);
    FMode = mpPlaying;
}

void TPlaybackPipeline::Pause(TMPModes restingMode) {
    TakeOverBusNews();
    if (FMode == mpPlaying) {
        gst_element_set_state(FPipeline, GST_STATE_PAUSED);
        WaitForState(StateTimeout);
        // The pipeline's start time is now the running time it stopped at.
        const GstClockTime stoppedAt = gst_element_get_start_time(FPipeline);
        gint64 position = PlayingPositionNs();
        if (GST_CLOCK_TIME_IS_VALID(stoppedAt) && stoppedAt >= FStartRunningTime)
            position = qMin(FPositionNs + gint64(stoppedAt - FStartRunningTime),
                            gint64(FLengthMs) * GST_MSECOND);
        LeavePlaying(position);
    }
    FMode = restingMode;
}

void TPlaybackPipeline::Seek(int ms) {
    TakeOverBusNews();
    if (ms < 0 || ms > FLengthMs)
        return; // out of range: refused, and the refusal is not reported
    if (FMode == mpPlaying) {
        gst_element_set_state(FPipeline, GST_STATE_PAUSED);
        WaitForState(StateTimeout);
        LeavePlaying(FPositionNs);
    }
    const bool ok =
        gst_element_seek_simple(FPipeline, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                gint64(ms) * GST_MSECOND) &&
        WaitForState(StateTimeout);
    // The flush discarded whatever the stream had reported before.
    FEosPending = false;
    FErrorPending = false;
    FBroken = !ok;
    FPositionNs = gint64(ms) * GST_MSECOND;
    FMode = mpStopped;
}

TMPModes TPlaybackPipeline::Mode() {
    TakeOverBusNews();
    return FMode;
}

int TPlaybackPipeline::Position() {
    TakeOverBusNews();
    return NsToMs(FMode == mpPlaying ? PlayingPositionNs() : FPositionNs);
}

#include "PipelineCore.h"

#include "AudioOutput.h"
#include "PlayerTrace.h"
#include "StreamingHandOff.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>

#include <utility>

namespace {

// playbin's GstPlayFlags: audio, with a volume element of its own.
constexpr guint PlayFlagAudio = 1u << 1;
constexpr guint PlayFlagSoftVolume = 1u << 4;

// How long the worker itself waits for a state; its caller gave up long
// before (a CD drive may have to spin up, a busy machine may be slow).
constexpr GstClockTime StateTimeout = 15 * GST_SECOND;

// The element inside sink that renders the audio (sink itself, or a sink
// element in a bin); nullptr when there is none.
GstElement* FindRenderer(GstElement* sink) {
    if (GST_IS_BASE_SINK(sink))
        return GST_ELEMENT(gst_object_ref(sink));
    if (!GST_IS_BIN(sink))
        return nullptr;
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        found = FindRenderer(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// The duration of what element plays, ms; -1 when it does not know.
int DurationMsOf(GstElement* element) {
    gint64 duration = -1;
    if (!gst_element_query_duration(element, GST_FORMAT_TIME, &duration) || duration < 0)
        return -1;
    return int(qMin<gint64>(duration / GST_MSECOND, G_MAXINT));
}

} // namespace

bool TPipelineCore::WaitForState() const {
    const GstStateChangeReturn r = gst_element_get_state(FPipeline, nullptr, nullptr, StateTimeout);
    return r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
}

QString TPipelineCore::ErrorOr(const QString& fallback) {
    std::lock_guard lock(FTextLock);
    return !FErrorText.isEmpty() ? FErrorText : fallback;
}

bool TPipelineCore::Build(const QByteArray& uri, const QByteArray& sinkDescription,
                          std::function<void(GstElement*)> sourceSetup) {
    FPipeline = gst_element_factory_make("playbin", nullptr);
    if (!FPipeline) {
        Error = QStringLiteral("GStreamer-Element playbin fehlt");
        return false;
    }
    gst_object_ref_sink(FPipeline);

    GstElement* defaultSink = nullptr;
    GstElement* sink = MakeAudioSink(sinkDescription, &defaultSink, &Error);
    if (!sink)
        return false;
    FSink = sink;
    if (defaultSink) {
        FDefaultSink = defaultSink;
        SizeAudioSinks(FPipeline);
    }
    g_object_set(FPipeline, "audio-sink", sink, "flags", PlayFlagAudio | PlayFlagSoftVolume, "uri",
                 uri.constData(), nullptr);
    WatchFlow(sink);
    {
        std::lock_guard lock(FFollowLock);
        FUri = uri;
        gst_segment_init(&FSegment, GST_FORMAT_TIME);
    }
    g_signal_connect(FPipeline, "about-to-finish", G_CALLBACK(OnAboutToFinish), this);
    FSourceSetup = std::move(sourceSetup);
    if (FSourceSetup) {
        auto onSourceSetup = +[](GstElement*, GstElement* source, gpointer self) {
            static_cast<TPipelineCore*>(self)->FSourceSetup(source);
        };
        g_signal_connect(FPipeline, "source-setup", G_CALLBACK(onSourceSetup), this);
    }
    GstBus* bus = gst_element_get_bus(FPipeline);
    gst_bus_set_sync_handler(bus, OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    HandToStreamingThreads(this);

    // The default output's sink exists from READY on; the volume reaches it
    // before the first samples do (the ones the sink prerolls on included).
    if (Volume >= 0) {
        if (gst_element_set_state(FPipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            Error = ErrorOr(QString());
            return false;
        }
        ApplyVolume();
    }
    if (gst_element_set_state(FPipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !WaitForState()) {
        Error = ErrorOr(QString());
        return false;
    }
    if (FDefaultSink && UsesStandInSink(FDefaultSink)) {
        Error = QStringLiteral("Keine Audioausgabe verfügbar");
        static std::once_flag once; // the sinks are asked once per process
        std::call_once(once, [this] {
            QString reason = WhyNoAudioOutput();
            if (reason.isEmpty()) {
                std::lock_guard lock(FTextLock);
                reason = FWarningText;
            }
            ReportNoAudioOutput(reason.isEmpty() ? Error : Error + QStringLiteral(": ") + reason);
        });
        return false;
    }
    gint audioStreams = 0;
    g_object_get(FPipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams < 1) {
        Error = ErrorOr(QStringLiteral("Die Datei enthält keine Audiospur"));
        return false;
    }
    gint64 duration = -1;
    if (gst_element_query_duration(FPipeline, GST_FORMAT_TIME, &duration) && duration >= 0)
        DurationMs = int(qMin<gint64>(duration / GST_MSECOND, G_MAXINT));
    EosPending = false;
    ErrorPending = false;
    FBuilt = true;
    RestAt(0);
    return true;
}

void TPipelineCore::SetVolume(double volume) {
    Volume = volume;
    if (FBuilt)
        ApplyVolume();
}

void TPipelineCore::ApplyVolume() {
    if (Volume < 0)
        return;
    GstElement* renderer = FindRenderer(FSink);
    GstElement* target = renderer && GST_IS_STREAM_VOLUME(renderer) ? renderer : FPipeline;
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(target), GST_STREAM_VOLUME_FORMAT_CUBIC, Volume);
    if (renderer)
        gst_object_unref(renderer);
}

namespace {

// How much audio a probed buffer or buffer list holds at bytesPerSecond,
// ns; -1 when unknown. Taken from its size: a source need not stamp its
// buffers' durations.
std::int64_t DurationNs(GstPadProbeInfo* info, std::int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return -1;
    const gsize bytes = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER
                            ? gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info))
                            : gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    return std::int64_t(gst_util_uint64_scale(bytes, GST_SECOND, guint64(bytesPerSecond)));
}

// Bytes per second of the raw audio that caps describe; 0 when they do not.
std::int64_t BytesPerSecond(GstEvent* capsEvent) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(capsEvent, &caps);
    GstAudioInfo audio;
    if (!caps || !gst_audio_info_from_caps(&audio, caps))
        return 0;
    return std::int64_t(GST_AUDIO_INFO_BPF(&audio)) * GST_AUDIO_INFO_RATE(&audio);
}

} // namespace

// Notes when audio last went into the sink, at what pace, and whether the
// stream has ended there. A sink that takes nothing while it still has to (no end yet)
// has an output that does not play.
void TPipelineCore::WatchFlow(GstElement* sink) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (!pad)
        return;
    auto onData = +[](GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* core = static_cast<TPipelineCore*>(self);
        TakeFromBuildingThread(core);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
            case GST_EVENT_EOS:
                core->FlowEnded.store(true);
                break;
            case GST_EVENT_CAPS:
                core->FBytesPerSecond = BytesPerSecond(GST_PAD_PROBE_INFO_EVENT(info));
                break;
            case GST_EVENT_SEGMENT:
                core->NoteSegment(GST_PAD_PROBE_INFO_EVENT(info));
                break;
            case GST_EVENT_STREAM_START:
                core->NoteStreamStart();
                core->FlowEnded.store(false);
                break;
            case GST_EVENT_FLUSH_STOP:
                core->FlowEnded.store(false);
                break;
            default:
                break;
            }
            return GST_PAD_PROBE_OK;
        }
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::int64_t last = core->LastFlowNs.exchange(now, std::memory_order_relaxed);
        const bool playing = last >= core->FPlayingSinceNs.load(std::memory_order_relaxed);
        core->Pace.Note(playing ? now - last : -1, DurationNs(info, core->FBytesPerSecond));
        return core->NoteBuffer(info) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    };
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      onData, this, nullptr);
    gst_object_unref(pad);
}

GstBusSyncReply TPipelineCore::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<TPipelineCore*>(data);
    TakeFromBuildingThread(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        self->EosPending.store(true);
        self->TellChange();
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(self->FSink)) {
            GstState state = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state >= GST_STATE_READY)
                self->OutputAnswered.store(true);
        }
        break;
    case GST_MESSAGE_CLOCK_LOST:
        // The clock's provider went away (an audio sink that released its
        // device): going through PAUSED lets the pipeline choose another.
        self->FWorker->Post([self] { self->ReselectClock(); });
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
        qCDebug(PlayerTrace, "%s from %s: %s", isError ? "an error" : "a warning",
                GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), gerror ? gerror->message : "");
        g_clear_error(&gerror);
        if (isError && self->DropFailedFollower(GST_MESSAGE_SRC(message))) {
            // The file that was to follow cannot be read (changed or gone
            // since it was readied): the open file plays on to its end,
            // and the Open of that file reports it.
            qCDebug(PlayerTrace, "the file that follows fails: it is withdrawn");
            self->TellChange();
        } else if (isError) {
            self->ErrorPending.store(true);
            self->TellChange();
        }
        break;
    }
    default:
        break;
    }
    // A message the handler drops is the handler's to free; each one holds
    // its source element, so a kept one keeps the whole pipeline and its
    // bus (with the bus's socket pair) alive.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void TPipelineCore::TellChange() const {
    if (Notice)
        Notice->Tell();
}

void TPipelineCore::ReselectClock() {
    if (!FPipeline || GST_STATE_TARGET(FPipeline) != GST_STATE_PLAYING)
        return;
    EndFollowWait();
    gst_element_set_state(FPipeline, GST_STATE_PAUSED);
    SetPlaying();
    gst_element_set_state(FPipeline, GST_STATE_PLAYING);
}

void TPipelineCore::SetPlaying() {
    FPlayingSinceNs.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                          std::memory_order_relaxed);
}

void TPipelineCore::RestAt(gint64 ns) {
    FRestingAt = ns;
    FRestingSince = std::chrono::steady_clock::now();
}

bool TPipelineCore::ToPlaying() {
    if (!FBuilt)
        return false;
    // An audio sink that has rested in PAUSED before its stream ever
    // played starts its sound as much later as it rested (the stream's
    // clock ran on), also after a flush; one opened anew at the same place
    // starts at once. Only the sink is: a restart of the whole pipeline
    // took 50-150 ms more (its decoder is built anew).
    if (FRestingAt >= 0 &&
        std::chrono::steady_clock::now() - FRestingSince > std::chrono::milliseconds(RestedMs) &&
        !ReopenOutputAt(FRestingAt))
        return false;
    FPlayingFrom = FRestingAt >= 0 ? FRestingAt : PlayedNs();
    FRestingAt = -1;
    {
        std::lock_guard lock(FFollowLock);
        FFollowedIn = false;
    }
    SetPlaying();
    return gst_element_set_state(FPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
           WaitForState();
}

bool TPipelineCore::ToPaused() {
    RestedAt = -1;
    if (!FBuilt)
        return false;
    // The sink prerolls on what comes next: the end of the stream, which a
    // decoder that waits for a file to follow sends now.
    const bool endLetGo = AwaitingFollower.load();
    EndFollowWait();
    const bool ok = gst_element_set_state(FPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
                    WaitForState();
    if (ok && endLetGo)
        HoldOutputAfterEnd();
    if (ok)
        RestedAt = PlayedNs();
    // A stream paused after it played resumes on time: it stays. One paused
    // before its clock ran (its first sound on the way) would resume as much
    // later as it rested, as one that never played: it rests like one. A
    // file that followed in the stream is paused in a stream that played,
    // however near its start.
    bool followedIn = false;
    {
        std::lock_guard lock(FFollowLock);
        followedIn = FFollowedIn;
    }
    if (ok && RestedAt >= 0 && FPlayingFrom >= 0 && !followedIn &&
        RestedAt - FPlayingFrom < gint64(NotBegunMs) * GST_MSECOND)
        RestAt(RestedAt);
    else
        FRestingAt = -1;
    return ok;
}

// The PulseAudio sink uncorks its stream for an end of the stream that
// reaches it, to play out what it holds, also while it rests: the end that
// a pause lets go of may come after the pause, and the rest of the file
// would play during it. Once at rest, the stream is corked again by pausing
// the ring buffer, which the sink does only for one that it takes as
// started: a paused one is marked started for that, not started (starting
// it would uncork a stream that is still corked, and a cork right after
// that uncork leaves the stream's clock at a wild value under PipeWire's
// PulseAudio service: the pipeline's time stands still from then on, and
// the end never comes). The sink starts the stream anew at PLAYING.
void TPipelineCore::HoldOutputAfterEnd() {
    GstElement* renderer = FindRenderer(FSink);
    if (!renderer)
        return;
    GstElementFactory* factory = gst_element_get_factory(renderer);
    if (GST_IS_AUDIO_BASE_SINK(renderer) && factory &&
        g_strcmp0(GST_OBJECT_NAME(factory), "pulsesink") == 0) {
        GstAudioBaseSink* sink = GST_AUDIO_BASE_SINK(renderer);
        GST_OBJECT_LOCK(sink);
        GstAudioRingBuffer* ring =
            sink->ringbuffer ? GST_AUDIO_RING_BUFFER(gst_object_ref(sink->ringbuffer)) : nullptr;
        GST_OBJECT_UNLOCK(sink);
        if (ring) {
            GST_OBJECT_LOCK(ring);
            g_atomic_int_compare_and_exchange(&ring->state, GST_AUDIO_RING_BUFFER_STATE_PAUSED,
                                              GST_AUDIO_RING_BUFFER_STATE_STARTED);
            GST_OBJECT_UNLOCK(ring);
            gst_audio_ring_buffer_pause(ring);
            gst_object_unref(ring);
        }
    }
    gst_object_unref(renderer);
}

bool TPipelineCore::SeekTo(gint64 ns) {
    if (!FBuilt)
        return false;
    EndFollowWait();
    {
        std::lock_guard lock(FFollowLock);
        FReadToEnd = false;       // it is read anew from ns
        FStreamFollowed = false; // into an output stream flushed
    }
    FReadFromNs.store(ns, std::memory_order_relaxed);
    const bool ok = gst_element_seek_simple(
                        FPipeline, GST_FORMAT_TIME,
                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns) &&
                    WaitForState();
    // The flush discarded whatever the stream had reported before.
    EosPending = false;
    ErrorPending = false;
    RestAt(ok ? ns : -1);
    return ok;
}

bool TPipelineCore::RestartAt(gint64 ns) {
    if (!FBuilt)
        return false;
    // READY closes the output's stream and rewinds the source; PAUSED opens
    // both anew. The seek also brings a MIDI song back to ns (its source is
    // new, the song is not).
    EndFollowWait();
    if (gst_element_set_state(FPipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return false;
    // Read anew, the current file ends later again: what followed it (and
    // was not withdrawn) follows that end, armed once the seek has placed
    // the stream. Armed before, a short file read to its end while the
    // pipeline prerolls queues it ahead of the seek: the seek then failed
    // now and then (a Play that did nothing), or the queued file's first
    // sample counted as heard as soon as the pipeline played (an end at
    // once, while the file still sounded).
    const QByteArray follower = Unqueue();
    const bool ok = gst_element_set_state(FPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
                    WaitForState() && SeekTo(ns);
    if (ok)
        Rearm(follower);
    return ok;
}

gint64 TPipelineCore::PlayedNs(bool* nextHeard) const {
    if (nextHeard)
        *nextHeard = false;
    if (!FBuilt)
        return -1;
    WatchClock();
    if (ClockWild.load(std::memory_order_relaxed))
        return -1;
    {
        // From the moment the queued file's stream reaches the sink, the
        // sink's own position is that file's, although the output still
        // plays the current file's last second: both are taken from the
        // running time that the output plays now.
        std::lock_guard lock(FFollowLock);
        if (StartedAtSink(FQueued.load(std::memory_order_relaxed))) {
            const gint64 heard = HeardRunningNs();
            if (heard < 0)
                return -1;
            const bool next = FNextBeginsNs >= 0 && heard >= FNextBeginsNs;
            const GstSegment& segment = next ? FNextSegment : FSegment;
            const guint64 position =
                gst_segment_position_from_running_time(&segment, GST_FORMAT_TIME, guint64(heard));
            const guint64 stream =
                position == GST_CLOCK_TIME_NONE
                    ? GST_CLOCK_TIME_NONE
                    : gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, position);
            if (nextHeard)
                *nextHeard = next;
            return stream == GST_CLOCK_TIME_NONE ? -1 : gint64(stream);
        }
    }
    gint64 position = -1;
    if (!gst_element_query_position(FPipeline, GST_FORMAT_TIME, &position))
        return -1;
    return position;
}

bool TPipelineCore::ReopenOutputAt(gint64 ns) {
    if (!FBuilt)
        return false;
    EndFollowWait(); // it seeks at the end anyway
    // Once a file is queued to follow, playbin reads that one: a seek would
    // place the stream in it, not in the current file, whose rest was then
    // skipped (its end reported as soon as it played on). A restart reads
    // the current file anew.
    bool queued = false;
    {
        std::lock_guard lock(FFollowLock);
        queued = !FQueuedUri.isEmpty();
    }
    if (queued)
        return RestartAt(ns);
    // The sink that renders, inside a bin maybe (which playbin may have
    // renewed since the last start), is closed and opened anew as a whole
    // restart does it; the source and the decoder stay.
    GstElement* renderer = FindRenderer(FSink);
    if (!renderer)
        return RestartAt(ns);
    GstState state = GST_STATE_VOID_PENDING;
    const bool closed =
        gst_element_set_state(renderer, GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE &&
        gst_element_get_state(renderer, &state, nullptr, 0) != GST_STATE_CHANGE_FAILURE &&
        state == GST_STATE_NULL;
    const bool opened =
        closed && gst_element_set_state(renderer, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    gst_object_unref(renderer);
    if (!closed)
        return RestartAt(ns);
    // What is armed to follow is armed again once the seek has placed the
    // stream (see RestartAt).
    const QByteArray follower = Unqueue();
    const bool ok = opened && SeekTo(ns);
    if (ok)
        Rearm(follower);
    return ok;
}

// A clock that jumps further ahead between two looks than the monotonic
// clock ran, by more than WildClockJumpMs, has gone wild.
void TPipelineCore::WatchClock() const {
    GstClock* clock = gst_element_get_clock(FPipeline);
    if (!clock)
        return;
    const std::int64_t time = std::int64_t(qMin<GstClockTime>(gst_clock_get_time(clock), G_MAXINT64));
    // Another clock (chosen anew after a restart) is only noted.
    const bool same = FClockSeen.exchange(clock, std::memory_order_relaxed) == clock;
    gst_object_unref(clock);
    const std::int64_t at = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::int64_t seen = FClockSeenNs.exchange(time, std::memory_order_relaxed);
    const std::int64_t seenAt = FClockSeenAtNs.exchange(at, std::memory_order_relaxed);
    if (!same || seen < 0)
        return;
    const std::int64_t ahead = (time - seen) - (at - seenAt);
    if (ahead > std::int64_t(WildClockJumpMs) * 1000000 && !ClockWild.exchange(true))
        qCDebug(PlayerTrace, "the clock ran %lld s ahead in %.1f ms", qlonglong((time - seen) / GST_SECOND),
                double(at - seenAt) / 1e6);
    else if (ahead > 100 * 1000000)
        qCDebug(PlayerTrace, "the clock ran %lld ms further than the monotonic clock in %.1f ms",
                qlonglong(ahead / 1000000), double(at - seenAt) / 1e6);
}

bool TPipelineCore::MendOutputAt(gint64 ns) {
    if (!FBuilt)
        return false;
    // At rest (the end that a decoder waiting for a follower holds is let
    // go for that, as in a pause), the output opened anew at ns: a new
    // stream, whose time is true again.
    qCDebug(PlayerTrace, "the output is opened anew at %lld ms", qlonglong(ns / GST_MSECOND));
    EndFollowWait();
    bool ok = gst_element_set_state(FPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
              WaitForState() && ReopenOutputAt(ns);
    FRestingAt = -1;
    FPlayingFrom = ns;
    {
        std::lock_guard lock(FFollowLock);
        FFollowedIn = false;
    }
    FClockSeenNs.store(-1, std::memory_order_relaxed);
    ClockWild.store(false);
    SetPlaying();
    ok = ok && gst_element_set_state(FPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
         WaitForState();
    qCDebug(PlayerTrace, "the output opened anew: %s", ok ? "playing" : "failed");
    return ok;
}

// The running time of the sample the output plays now: the clock's time
// less the pipeline's base time and the sink's latency, as the sink itself
// reckons its position. Only while playing: a paused pipeline's clock runs
// on without it.
gint64 TPipelineCore::HeardRunningNs() const {
    GstState state = GST_STATE_NULL;
    gst_element_get_state(FPipeline, &state, nullptr, 0);
    if (state != GST_STATE_PLAYING)
        return -1;
    GstClock* clock = gst_element_get_clock(FPipeline);
    if (!clock)
        return -1;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime latency = 0;
    if (GstElement* renderer = FindRenderer(FSink)) {
        latency = gst_base_sink_get_latency(GST_BASE_SINK(renderer));
        gst_object_unref(renderer);
    }
    const GstClockTime since = gst_element_get_base_time(FPipeline) + latency;
    return now > since ? gint64(now - since) : 0;
}

void TPipelineCore::OnAboutToFinish(GstElement* playbin, gpointer data) {
    auto* self = static_cast<TPipelineCore*>(data);
    TakeFromBuildingThread(self);
    // Only an audio output waits (other sinks hold nothing ahead), and
    // while it comes to rest (after Open, a seek, or a new stream to the
    // output) only for as long as that takes with what is on its way to it:
    // after a seek to the end it needs the end of the stream for that.
    GstElement* renderer = FindRenderer(self->FSink);
    if (renderer && !GST_IS_AUDIO_BASE_SINK(renderer))
        g_clear_pointer(&renderer, gst_object_unref);
    const auto atRest = [renderer] {
        GstBaseSink* sink = GST_BASE_SINK(renderer);
        GST_BASE_SINK_PREROLL_LOCK(sink);
        const bool rest = !sink->need_preroll;
        GST_BASE_SINK_PREROLL_UNLOCK(sink);
        return rest;
    };
    // An output stream that has had nothing follow since it began holds a
    // short file whole, below its sound server's prebuffer, and starts to
    // play only with the end of the stream: once the pipeline has played
    // FollowGraceMs, waiting on would keep a short file that nothing
    // follows silent (the owner, who arms what follows just after Play, has
    // had its time). A stream that files follow in plays on meanwhile.
    const auto playedGraceLong = [self] {
        GstState state = GST_STATE_NULL;
        gst_element_get_state(self->FPipeline, &state, nullptr, 0);
        const std::int64_t since = self->FPlayingSinceNs.load(std::memory_order_relaxed);
        return state == GST_STATE_PLAYING &&
               std::chrono::steady_clock::now().time_since_epoch().count() - since >=
                   std::chrono::nanoseconds(std::chrono::milliseconds(FollowGraceMs)).count();
    };
    // Only a file whose rest from where it was read (from its start, or
    // from a seek's target) is shorter than what the output holds, or one
    // whose length is not known yet, waits for its end of the stream to
    // begin to sound: a seek to less than that before the end of a long
    // file is held whole too. The duration is asked of the playbin itself:
    // the worker may still be building it, and what it has built is the
    // worker's to tell.
    const int readFromMs =
        int(qMin<std::int64_t>(self->FReadFromNs.load(std::memory_order_relaxed) / 1000000, G_MAXINT));
    const bool heldWhole = renderer && DurationMsOf(playbin) - readFromMs < OutputHoldsMs;
    std::unique_lock lock(self->FFollowLock);
    // Nothing armed: the owner may not know yet (see FollowWaitMs). A file
    // fed by a source of its own never follows.
    if (renderer && self->FFollowUri.isEmpty() && !self->FSourceSetup && !self->FFreeing) {
        // Nothing more comes into the sink meanwhile, and that is no stall.
        self->AwaitingFollower.store(true);
        const unsigned ended = self->FFollowWaitsEnded;
        const auto armedOrEnded = [&] {
            return !self->FFollowUri.isEmpty() || self->FFollowWaitsEnded != ended;
        };
        // Looked at every few ms, without the lock. The output's rest can
        // only be lost by an operation, which ends the wait: it is looked at
        // once, after ComingToRestMs.
        const auto begun = std::chrono::steady_clock::now();
        bool restLookedAt = false;
        while (!self->FFollowArmed.wait_for(lock, std::chrono::milliseconds(WaitStepMs),
                                            armedOrEnded)) {
            const auto waited = std::chrono::steady_clock::now() - begun;
            if (waited >= std::chrono::milliseconds(FollowWaitMs))
                break;
            const bool followed = self->FStreamFollowed;
            lock.unlock();
            bool goOn = followed || !heldWhole || !playedGraceLong();
            if (goOn && !restLookedAt && waited >= std::chrono::milliseconds(ComingToRestMs)) {
                restLookedAt = true;
                goOn = atRest();
            }
            lock.lock();
            if (!goOn)
                break;
        }
        self->AwaitingFollower.store(false);
        if (self->FFollowUri.isEmpty() && self->FFollowWaitsEnded != ended) {
            gst_object_unref(renderer);
            return; // ended for a seek or a restart, which read the file anew, or a stop
        }
    }
    if (renderer)
        gst_object_unref(renderer);
    if (self->FFollowUri.isEmpty()) {
        self->FReadToEnd = true;
        return;
    }
    g_object_set(playbin, "uri", self->FFollowUri.constData(), nullptr);
    self->FQueuedUri = std::exchange(self->FFollowUri, QByteArray());
    self->FStreamFollowed = true;
    self->FReadFromNs.store(0, std::memory_order_relaxed); // the queued file is read from its start
    self->TakeQueued(TQueueEvent::Queue);
}

bool TPipelineCore::FollowWith(const QByteArray& uri) {
    std::lock_guard lock(FFollowLock);
    if (FFreeing)
        return uri.isEmpty();
    if (uri.isEmpty()) {
        FFollowUri.clear();
        TakeQueued(TQueueEvent::Withdraw);
        return true;
    }
    if (!FQueuedUri.isEmpty())
        return FQueuedUri == uri && Named(FQueued.load(std::memory_order_relaxed));
    if (FReadToEnd)
        return false;
    FFollowUri = uri;
    FFollowArmed.notify_all();
    return true;
}

void TPipelineCore::EndFollowWait() {
    std::lock_guard lock(FFollowLock);
    ++FFollowWaitsEnded;
    FFollowArmed.notify_all();
}

bool TPipelineCore::DropFailedFollower(GstObject* source) {
    std::lock_guard lock(FFollowLock);
    // Queued (or withdrawn) but not yet begun, and not the output's error.
    if (FQueuedUri.isEmpty() || StartedAtSink(FQueued.load(std::memory_order_relaxed)) ||
        (FSink && (source == GST_OBJECT_CAST(FSink) ||
                   gst_object_has_as_ancestor(source, GST_OBJECT_CAST(FSink)))))
        return false;
    TakeQueued(TQueueEvent::Withdraw);
    return true;
}

QByteArray TPipelineCore::Queued() const {
    std::lock_guard lock(FFollowLock);
    return Named(FQueued.load(std::memory_order_relaxed)) ? FQueuedUri : QByteArray();
}

bool TPipelineCore::Follows() const {
    std::lock_guard lock(FFollowLock);
    return !FQueuedUri.isEmpty();
}

bool TPipelineCore::HoldsWithdrawn() const {
    std::lock_guard lock(FFollowLock);
    return HeldWithdrawn(FQueued.load(std::memory_order_relaxed));
}

void TPipelineCore::Advance() {
    std::lock_guard lock(FFollowLock);
    gst_segment_copy_into(&FNextSegment, &FSegment);
    FUri = FQueuedUri;
    ForgetQueued();
    FFollowedIn = true;
}

void TPipelineCore::ForgetQueued() {
    FQueuedUri.clear();
    FNextBeginsNs = -1;
    TakeQueued(TQueueEvent::Forget);
}

TQueueStep TPipelineCore::TakeQueued(TQueueEvent event) {
    const TQueueStep step = QueueStep(FQueued.load(std::memory_order_relaxed), event);
    if (step.Illegal)
        qCDebug(PlayerTrace, "the queued file: event %d ignored while %s", int(event),
                QueuedPhaseName(step.From));
    else if (step.To != step.From)
        FQueued.store(step.To, std::memory_order_release);
    return step;
}

QByteArray TPipelineCore::Unqueue() {
    std::lock_guard lock(FFollowLock);
    QByteArray follower = std::exchange(FFollowUri, QByteArray());
    if (!FQueuedUri.isEmpty()) {
        if (Named(FQueued.load(std::memory_order_relaxed)) && follower.isEmpty())
            follower = FQueuedUri;
        g_object_set(FPipeline, "uri", FUri.constData(), nullptr); // it names the queued one
    }
    ForgetQueued();
    FReadToEnd = false;
    return follower;
}

void TPipelineCore::Rearm(const QByteArray& uri) {
    std::lock_guard lock(FFollowLock);
    if (uri.isEmpty() || FFreeing || !FFollowUri.isEmpty() || !FQueuedUri.isEmpty())
        return;
    FFollowUri = uri;
    FFollowArmed.notify_all();
}

void TPipelineCore::NoteStreamStart() {
    std::lock_guard lock(FFollowLock);
    // Before the queued file's stream: the segment and first sample to
    // come are its own. Any other start is the current file's own stream.
    const TQueueStep step = TakeQueued(TQueueEvent::StreamStart);
    if (step.To == step.From)
        return;
    FNextBeginsNs = -1;
    gst_segment_init(&FNextSegment, GST_FORMAT_TIME);
}

void TPipelineCore::NoteSegment(GstEvent* event) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (!segment || segment->format != GST_FORMAT_TIME)
        return;
    std::lock_guard lock(FFollowLock);
    gst_segment_copy_into(segment, StartedAtSink(FQueued.load(std::memory_order_relaxed))
                                       ? &FNextSegment
                                       : &FSegment);
}

// Notes where the queued file's first sample lies in running time; false
// for a buffer of a queued file that was withdrawn.
bool TPipelineCore::NoteBuffer(GstPadProbeInfo* info) {
    if (AwaitsFirstBuffer(FQueued.load(std::memory_order_acquire))) {
        std::lock_guard lock(FFollowLock);
        if (AwaitsFirstBuffer(FQueued.load(std::memory_order_relaxed))) {
            GstBuffer* first = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER
                                   ? GST_PAD_PROBE_INFO_BUFFER(info)
                                   : gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0);
            if (first)
                TakeFromBuildingThread(first); // our own sources stamp it on theirs
            GstClockTime pts = first ? GST_BUFFER_PTS(first) : GST_CLOCK_TIME_NONE;
            if (!GST_CLOCK_TIME_IS_VALID(pts))
                pts = FNextSegment.start;
            const guint64 running =
                gst_segment_to_running_time(&FNextSegment, GST_FORMAT_TIME, pts);
            FNextBeginsNs = running == GST_CLOCK_TIME_NONE ? gint64(FNextSegment.base)
                                                            : gint64(running);
            TakeQueued(TQueueEvent::FirstBuffer);
        }
    }
    return !DropsBuffers(FQueued.load(std::memory_order_relaxed));
}

int TPipelineCore::QueryDurationMs() const {
    return FBuilt ? DurationMsOf(FPipeline) : -1;
}

QByteArray TPipelineCore::DescribeOutput() const {
    if (!FBuilt)
        return "not built";
    GstState state = GST_STATE_NULL, pending = GST_STATE_NULL;
    gst_element_get_state(FPipeline, &state, &pending, 0);
    gint64 position = -1;
    gst_element_query_position(FPipeline, GST_FORMAT_TIME, &position);
    QByteArray text = QByteArray("pipeline ") + gst_element_state_get_name(state) + " (pending " +
                      gst_element_state_get_name(pending) + "), position " +
                      QByteArray::number(position / qint64(GST_MSECOND)) + " ms, heard " +
                      QByteArray::number(PlayedNs() / qint64(GST_MSECOND)) + " ms";
    if (GstElement* renderer = FindRenderer(FSink)) {
        if (GST_IS_AUDIO_BASE_SINK(renderer)) {
            GstAudioBaseSink* sink = GST_AUDIO_BASE_SINK(renderer);
            GST_OBJECT_LOCK(sink);
            if (GstAudioRingBuffer* ring = sink->ringbuffer)
                text += ", ring buffer state " + QByteArray::number(g_atomic_int_get(&ring->state)) +
                        " may start " + QByteArray::number(g_atomic_int_get(&ring->may_start)) +
                        " acquired " + QByteArray::number(ring->acquired) + " segments done " +
                        QByteArray::number(qint64(ring->segdone));
            GST_OBJECT_UNLOCK(sink);
            text += QByteArray(", sink eos ") + (GST_BASE_SINK(sink)->eos ? "yes" : "no");
        }
        gst_object_unref(renderer);
    }
    text += QByteArray(", stream ended ") + (FlowEnded.load() ? "yes" : "no") + ", awaiting " +
            (AwaitingFollower.load() ? "yes" : "no") + ", last flow " +
            QByteArray::number((std::chrono::steady_clock::now().time_since_epoch().count() -
                                LastFlowNs.load()) /
                               1000000) +
            " ms ago";
    return text;
}

void TPipelineCore::Halt() {
    if (!FBuilt)
        return;
    EndFollowWait();
    gst_element_set_state(FPipeline, HoldsWithdrawn() ? GST_STATE_READY : GST_STATE_PAUSED);
}

void TPipelineCore::Free() {
    if (!FPipeline)
        return;
    // Nothing follows a pipeline that goes. A decoder woken from its wait
    // with a file armed would build that file's decoder while the pipeline
    // shuts down, and its first query can reach an output that is closing
    // (PulseAudio's sink aborts the process when its main loop is gone).
    {
        std::lock_guard lock(FFollowLock);
        FFreeing = true;
        FFollowUri.clear();
    }
    // Joins the streaming threads, so the bus handler is quiet afterwards.
    EndFollowWait();
    gst_element_set_state(FPipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(FPipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(FPipeline);
    FPipeline = nullptr;
    FBuilt = false;
}

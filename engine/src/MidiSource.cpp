/*
 * Turns appsrc's requests into synthesiser calls: attaching describes the stream and installs two
 * callbacks, which then pull rendered frames or move the playing position. Both callbacks reach
 * the synthesiser through one feed record, whose id goes with each call. Frame counts are the
 * common clock, converted to nanoseconds for buffers and back for seeks.
 */
#include "MidiSource.h"

#include "MidiSynth.h"

#include <gst/app/gstappsrc.h>

namespace {

// One pipeline's hold on the synthesiser.
struct TFeed {
    std::shared_ptr<TMidiSynth> Synth;
    quint64 Id = 0;
};

// 1024 frames (23 ms) per buffer: a multiple of fluidsynth's 64-frame block.
constexpr int ChunkFrames = 1024;

void NeedData(GstAppSrc* src, guint, gpointer data) {
    const auto* feed = static_cast<const TFeed*>(data);
    GstBuffer* buffer = gst_buffer_new_allocate(
        nullptr, ChunkFrames * TMidiSynth::Channels * sizeof(float), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    qint64 start = 0;
    const int frames =
        feed->Synth->Render(reinterpret_cast<float*>(map.data), ChunkFrames, &start, feed->Id);
    gst_buffer_unmap(buffer, &map);
    // No frames means end of stream; the unused buffer is released here because only a push hands
    // it over.
    if (frames <= 0) {
        gst_buffer_unref(buffer);
        gst_app_src_end_of_stream(src);
        return;
    }
    gst_buffer_set_size(buffer, gsize(frames) * TMidiSynth::Channels * sizeof(float));
    const GstClockTime pts = gst_util_uint64_scale_int(start, GST_SECOND, TMidiSynth::SampleRate);
    GST_BUFFER_PTS(buffer) = pts;
    // Taken as a difference of two rounded-down times, so each buffer ends exactly where the next
    // frame starts and rounding errors do not add up.
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale_int(start + frames, GST_SECOND, TMidiSynth::SampleRate) - pts;
    gst_app_src_push_buffer(src, buffer);
}

gboolean SeekData(GstAppSrc*, guint64 offset, gpointer data) {
    // Time format: offset is the target in ns.
    const auto* feed = static_cast<const TFeed*>(data);
    // Rounds to the nearest frame because timestamps are rounded down: at 44100 Hz frame 1 is
    // stamped 22675 ns, which rounding down again would turn into frame 0.
    feed->Synth->Seek(
        qint64(gst_util_uint64_scale_int_round(offset, TMidiSynth::SampleRate, GST_SECOND)),
        feed->Id);
    return TRUE;
}

} // namespace

void AttachMidiSynth(GstElement* appsrc, const std::shared_ptr<TMidiSynth>& synth) {
    GstAppSrc* src = GST_APP_SRC(appsrc);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                                        TMidiSynth::SampleRate, "channels", G_TYPE_INT,
                                        TMidiSynth::Channels, nullptr);
    gst_app_src_set_caps(src, caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_SEEKABLE);
    g_object_set(appsrc, "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
    // Read once, so the song must be set in synth before attaching.
    gst_app_src_set_duration(
        src, gst_util_uint64_scale_int(synth->TotalFrames(), GST_SECOND, TMidiSynth::SampleRate));
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = NeedData;
    callbacks.seek_data = SeekData;
    // Owned by appsrc from here on: the destroy callback deletes it, releasing its share of the
    // synthesiser.
    auto* feed = new TFeed{synth, synth->NewFeed()};
    gst_app_src_set_callbacks(src, &callbacks, feed,
                              [](gpointer data) { delete static_cast<TFeed*>(data); });
}

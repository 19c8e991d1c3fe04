/*
 * Opens a MIDI file as a stream of float audio rendered on demand by the one shared synthesiser.
 * Opening gets the re-timed song, either handed over or parsed here, then the loaded synthesiser,
 * and joins them in a stream object. The play position lives in the synthesiser, not in the
 * stream, so each read continues where the last render or seek left it. A feed number tells the
 * synthesiser whether the calling stream is still the current one.
 */
#include "MidiSource.h"

#include "MediaFile.h"
#include "MediaPlan.h"
#include "MidiFile.h"
#include "MidiHandOver.h"
#include "MidiPreload.h"
#include "MidiSynth.h"
#include "SourceStream.h"

namespace {

// 1024 frames (23 ms) per buffer: a multiple of fluidsynth's 64-frame block.
constexpr int ChunkFrames = 1024;

// Rounds down to whole ns: frame 1024 gives 23219954.
GstClockTime TimeOfFrame(qint64 frame) {
    return gst_util_uint64_scale_int(guint64(frame), GST_SECOND, TMidiSynth::SampleRate);
}

class TMidiStream : public TSourceStream {
public:
    TMidiStream(std::shared_ptr<TMidiSynth> synth, TMidiSong song)
        : FSynth(std::move(synth)), FSong(std::move(song)) {
        // Must come before TotalFrames, which reports the song set last.
        Take();
        FFrames = FSynth->TotalFrames();
    }

    GstFormat Format() const override { return GST_FORMAT_TIME; }
    GstCaps* Caps() const override { return MidiStreamCaps(); }
    gint64 Length() const override { return gint64(TimeOfFrame(FFrames)); }

    // Offset and size are ignored: a read takes the next chunk, and the last one may be shorter.
    GstBuffer* Read(guint64, guint) override {
        GstBuffer* buffer = gst_buffer_new_allocate(
            nullptr, ChunkFrames * TMidiSynth::Channels * sizeof(float), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        qint64 start = 0;
        const int frames =
            FSynth->Render(reinterpret_cast<float*>(map.data), ChunkFrames, &start, FFeed);
        gst_buffer_unmap(buffer, &map);
        // Zero frames means the song's end or a feed that has ended; both end the stream.
        if (frames <= 0) {
            gst_buffer_unref(buffer);
            return nullptr;
        }
        gst_buffer_set_size(buffer, gsize(frames) * TMidiSynth::Channels * sizeof(float));
        const GstClockTime pts = TimeOfFrame(start);
        GST_BUFFER_PTS(buffer) = pts;
        // The difference of two rounded times, so each buffer ends exactly where the next starts
        // and rounding never adds up.
        GST_BUFFER_DURATION(buffer) = TimeOfFrame(start + frames) - pts;
        return buffer;
    }

    bool Seek(guint64 ns) override {
        // The song is taken again: after another stream played it (the same
        // file following itself, read anew for this seek) this one's feed
        // has ended.
        Take();
        // Rounds to nearest, so a buffer's own time finds its frame again: 23219954 ns gives 1024,
        // where rounding down would give 1023.
        FSynth->Seek(
            qint64(gst_util_uint64_scale_int_round(ns, TMidiSynth::SampleRate, GST_SECOND)),
            FFeed);
        return true;
    }

private:
    // SetSong ends every earlier feed, this stream's too, so the new feed is taken after it.
    void Take() {
        FSynth->SetSong(FSong.Timed, FSong.LengthMs);
        FFeed = FSynth->NewFeed();
    }

    std::shared_ptr<TMidiSynth> FSynth;
    TMidiSong FSong;
    quint64 FFeed = 0;
    qint64 FFrames = 0; // set once: Length answers from any thread
};

} // namespace

GstCaps* MidiStreamCaps() {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                               G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                               TMidiSynth::SampleRate, "channels", G_TYPE_INT,
                               TMidiSynth::Channels, nullptr);
}

std::unique_ptr<TSourceStream> OpenMidiStream(const QByteArray& path, QString* error) {
    const TMediaFileReader file(path);
    if (!file.IsOpen()) {
        *error = file.Error();
        return nullptr;
    }
    if (file.Size() > MaxMidiFileSize) {
        *error = QStringLiteral("Die MIDI-Datei ist zu groß");
        return nullptr;
    }
    TMidiSong song;
    // Taking the song empties the store, so a later open of the same file parses it again.
    if (!TakeMidiSong(file, path, &song) &&
        (!ParseMidiFile(file.ReadAll(MaxMidiFileSize), &song, true) || song.LengthMs <= 0)) {
        *error = QStringLiteral("Ungültige MIDI-Datei");
        return nullptr;
    }
    // Loaded before a MIDI file is opened or made to follow; a streaming
    // thread does not wait for it.
    std::shared_ptr<TMidiSynth> synth = MidiSynth(std::chrono::steady_clock::now(), error);
    if (!synth) {
        // An empty error means loading still runs; a failed load brings its own reason.
        if (error->isEmpty())
            *error = QStringLiteral("Die Klangbibliothek ist noch nicht geladen");
        return nullptr;
    }
    return std::make_unique<TMidiStream>(std::move(synth), std::move(song));
}

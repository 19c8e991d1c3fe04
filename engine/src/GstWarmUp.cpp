#include "GstWarmUp.h"

#include "AudioOutput.h"
#include "FileSource.h"
#include "PlaybackPipeline.h"

#include <gst/base/gsttypefindhelper.h>

#include <mutex>

namespace {

// What a pipeline for a wave, MP3 or MIDI file is made of (our own source
// for MIDI and some wave files); a factory that
// is not installed is passed over.
constexpr const char* Factories[] = {
    "playbin",       "uridecodebin",   "decodebin",    "filesrc",        "sonellofilesrc",
    "typefind",      "wavparse",       "id3demux",     "mpegaudioparse", "mpg123audiodec",
    "audioconvert",  "audioresample",  "volume",       "autoaudiosink",  "pulsesink",
    "fakesink",
};

} // namespace

void WarmUpGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitGStreamer();
        RegisterFileSources();
        // The sink renders no further ahead than a first stream takes back
        // by the time the user plays a file.
        HoldOutputLatency();
        for (const char* factory : Factories)
            if (GstElement* element = gst_element_factory_make(factory, nullptr))
                gst_object_unref(gst_object_ref_sink(element));
        // A type-find loads every plugin that brings a type finder.
        static const guint8 head[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
        if (GstCaps* caps =
                gst_type_find_helper_for_data(nullptr, head, sizeof head, nullptr))
            gst_caps_unref(caps);
    });
}

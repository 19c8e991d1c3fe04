#include "MidiPreload.h"

#include "FileSource.h"
#include "MidiSynth.h"
#include "PlaybackPipeline.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Shared with the loading thread, which may still run when the program
// ends: never freed.
struct TPreload {
    std::mutex Lock;
    std::condition_variable Loaded;
    bool Loading = false;
    std::shared_ptr<TMidiSynth> Synth;
    QString Error;
};

TPreload& Preload() {
    static TPreload* const preload = new TPreload;
    return *preload;
}

// With p.Lock held.
void StartLoading(TPreload& p) {
    if (p.Loading || p.Synth)
        return;
    p.Loading = true;
    p.Error.clear();
    std::thread([&p] {
        // Behind the windows' own work: the start-up goes first.
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10);
        auto synth = std::make_shared<TMidiSynth>();
        QString error;
        // Loading the font selects the default programs, which loads their
        // samples too.
        const bool ok = synth->Start(&error);
        // The elements a MIDI pipeline adds to the usual ones, loaded now
        // rather than at the double-click.
        RegisterFileSources();
        for (const char* factory : {"sonellofilesrc", "audioconvert", "audioresample"})
            if (GstElement* element = gst_element_factory_make(factory, nullptr))
                gst_object_unref(gst_object_ref_sink(element));
        std::lock_guard lock(p.Lock);
        p.Loading = false;
        if (ok)
            p.Synth = std::move(synth);
        else
            p.Error = error;
        p.Loaded.notify_all();
    }).detach(); // owns nothing but its own objects; the shared part is never freed
}

} // namespace

void PreloadMidiSynth() {
    TPreload& p = Preload();
    std::lock_guard lock(p.Lock);
    StartLoading(p);
}

std::shared_ptr<TMidiSynth> MidiSynth(TDeadline deadline, QString* error) {
    TPreload& p = Preload();
    std::unique_lock lock(p.Lock);
    StartLoading(p); // again after a failure: the font may have been installed since
    p.Loaded.wait_until(lock, deadline, [&] { return !p.Loading; });
    if (p.Loading) {
        error->clear();
        return nullptr;
    }
    if (!p.Synth) {
        *error = p.Error;
        return nullptr;
    }
    return p.Synth;
}

#pragma once
// fluidsynth renders a timed MIDI song (see MidiFile.h) to audio with a
// General MIDI sound font. The song is played straight from its bytes: each
// event goes to the synthesiser at its own frame, with no copy of the song
// and nothing allocated per event.

#include <QByteArray>
#include <QString>

#include <fluidsynth/types.h>

#include <mutex>

class TMidiSynth {
public:
    static constexpr int SampleRate = 44100;
    static constexpr int Channels = 2;

    TMidiSynth();
    ~TMidiSynth();
    TMidiSynth(const TMidiSynth&) = delete;
    TMidiSynth& operator=(const TMidiSynth&) = delete;

    // Creates the synthesiser and loads the sound font; false with a reason.
    bool Start(QString* error);

    // Takes a song (TMidiSong::Timed, shared, not copied) and its length and
    // goes to its start. Every feed handed out before ends.
    void SetSong(const QByteArray& timed, int lengthMs);
    // A feed for one source: goes to the song's start, and from now on only
    // Render and Seek calls naming this feed (or none) do anything, so that
    // a pipeline given up and still running can no longer advance the song
    // under the source started after it.
    quint64 NewFeed();
    qint64 TotalFrames() const;

    // Moves to frame (clamped to the song); notes still sounding are cut, and
    // the events before it other than notes (programs, controllers, pitch
    // bends, system exclusive) are sent again, so the sound there is the
    // same as when played from the start.
    // feed: the caller's feed from NewFeed, 0 for none; a feed that has
    // ended changes nothing.
    void Seek(qint64 frame, quint64 feed = 0);
    // Renders up to maxFrames interleaved float frames from the current
    // frame, which it reports in *start; returns how many (0 at the end, and
    // for a feed that has ended).
    int Render(float* out, int maxFrames, qint64* start, quint64 feed = 0);

private:
    // The song's next channel or system-exclusive event.
    struct TNext {
        bool Valid = false; // false: the song has no events left
        qint64 Ms = 0;      // its time
        quint8 Status = 0;
        quint8 Data[2] = {};
        const char* Body = nullptr; // system exclusive: the bytes after F0
        int Size = 0;
    };
    void ReadNext();
    void Send(const TNext& e);
    void Restart(qint64 frame);

    mutable std::mutex FLock; // Render runs on a GStreamer streaming thread
    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    QByteArray FSong;
    const char* FPos = nullptr; // in FSong's track, after FNext
    const char* FEnd = nullptr; // the track's end
    TNext FNext;
    qint64 FTotal = 0;
    qint64 FFrame = 0;
    quint64 FFeed = 0; // the feed that plays; 0 before the first
};

// The General MIDI sound font of the system, or an empty path.
QByteArray FindSoundFont();

#pragma once
// fluidsynth renders a timed MIDI song (see MidiFile.h) to audio, driven by
// fluidsynth's own MIDI file player, with a General MIDI sound font.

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

    // Takes a song (TMidiSong::Timed) and its length and goes to its start.
    void SetSong(const QByteArray& timed, int lengthMs);
    qint64 TotalFrames() const;

    // Moves to frame (clamped to the song); notes still sounding are cut.
    void Seek(qint64 frame);
    // Renders up to maxFrames interleaved float frames from the current
    // frame, which it reports in *start; returns how many (0 at the end).
    int Render(float* out, int maxFrames, qint64* start);

private:
    void Restart(qint64 frame);

    mutable std::mutex FLock; // Render runs on a GStreamer streaming thread
    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    fluid_player_t* FPlayer = nullptr;
    QByteArray FSong;
    qint64 FTotal = 0;
    qint64 FFrame = 0;
};

// The General MIDI sound font of the system, or an empty path.
QByteArray FindSoundFont();

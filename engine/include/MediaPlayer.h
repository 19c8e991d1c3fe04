#pragma once
// The media player: one file at a time, opened, played, paused, stopped and
// positioned synchronously from the UI thread. No call holds its caller for
// more than a second, whatever the sound server does. WAV, MP3 and other formats
// play through GStreamer, MIDI through fluidsynth, and CD track files
// (.cda) from the disc in the CD drive. Times are in ms.

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>

enum TMPModes : quint8 {
    mpNotReady,
    mpStopped,
    mpPlaying,
    mpRecording,
    mpSeeking,
    mpPaused,
    mpOpen
};

class TChangeNotice;
class TPlaybackPipeline;
class TMidiSynth;

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer(); // closes the open file
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // The file the next Open opens (path bytes as the kernel takes them).
    QByteArray FileName;
    // Where the audio goes, in gst-launch syntax (for example
    // "fakesink sync=true"); empty, as the program leaves it, for the
    // system's default output.
    QByteArray AudioSink;

    // Readies GStreamer (its registry and the plugins that playing a file
    // needs, several MB) on a thread of its own, so that the first file
    // opens at once: for a file that may be played soon. Returns at once;
    // later calls do nothing.
    static void WarmUp();
    // Loads what MIDI files need (the General MIDI sound font, hundreds of
    // ms) on a thread of its own, unless it is loaded or loading, so that a
    // MIDI file about to be opened plays at once. Returns at once; cheap
    // once loaded. Open loads it as well, waiting for it within its second.
    // All players share the one synthesiser: of two MIDI files open at the
    // same time in two players, only the one opened last plays.
    static void WarmUpMidi();

    // Called, from any thread, whenever the player changes by itself: its
    // mode (the natural end, an error, a Play that could not begin), the
    // end of the stream, an error, and when a step of its own falls due
    // that its next call takes (the pause after the output has played out
    // at the end). Whoever polls the player then asks it again soon. Empty:
    // none; once SetOnChange returns, the function before is not called
    // again (also not after the player is destroyed).
    void SetOnChange(std::function<void()> callback);

    // Closes the open file, then opens FileName and returns when it rests at
    // 0 in mpStopped. Raises EMCIDeviceError with the back end's text (or
    // "Unbekannter Fehlercode") when it cannot; nothing is open then. When
    // the output did not answer in time, so that the file may well be fine,
    // the error is an EMediaOutputTimeout (MediaErrors.h).
    void Open();
    // Whether the last Open failed with EMediaOutputTimeout.
    bool OpenTimedOut() const { return FOpenTimedOut; }
    // Closes the open file, if any. Never raises.
    void Close();
    // A hint: the file that the next Open will probably open once this one
    // has ended (this file itself for a repeat; empty: none). Where both
    // play to the same output, it follows in this file's pipeline without
    // a gap, whatever the two formats (a MIDI song once the sound font is
    // loaded, a CD track): when this file's natural end is reported the
    // next one already sounds, and a Close, an Open of that file (or, for a
    // repeat, SetPosition(0)) and a Play right after take it over. Any other
    // call stops it, and the file is played afresh. Otherwise its pipeline
    // is built in the background meanwhile, so that opening it takes next
    // to no time; not so for MIDI and CD track files. An Open of another
    // file drops it. Never raises.
    void Prepare(const QByteArray& path);
    // The file whose pipeline Prepare keeps ready (empty when none), and
    // whether the last Open took that pipeline (false when it failed).
    const QByteArray& PreparedName() const { return FPreparedName; }
    bool OpenedPrepared() const { return FOpenedPrepared; }
    // Whether the last Play went on with a file that already sounded right
    // after the file before, without a gap (see Prepare).
    bool PlayedOnWithoutGap() const;
    // The operations below raise EMCIDeviceError("Kein MCI-Gerät geöffnet")
    // when no file is open; failures of the back end are not reported.
    // Play returns at once and plays on from the current position; at the
    // natural end the mode is mpStopped and Position equals Length.
    void Play();
    void PauseOnly();         // mpPaused, position kept
    void Stop();              // mpStopped, position kept
    void SetPosition(int ms); // mpStopped at ms; outside 0..Length refused
    int Length() const;

    int Position() const;  // 0 when no file is open
    TMPModes Mode() const; // mpNotReady when no file is open

    // The loudness of this player's stream to the output, 0 (silent) to 1
    // (as the file has it), on the scale of a volume control: the sound
    // server's percentage of the stream where the output has a stream
    // volume (0.5 is 50 %, about -18 dB). For the file open now, the one
    // readied and every file opened later; values outside are taken as the
    // nearer end, a NaN is ignored. Until it is first set, the streams keep
    // what the output gives them and Volume is 1. Returns at once; never
    // raises.
    void SetVolume(double volume);
    double Volume() const { return FVolume < 0 ? 1.0 : FVolume; }

private:
    void CheckOpen() const;
    void CloseBy(std::chrono::steady_clock::time_point deadline);
    void DropPrepared();
    void DropCarried() const;
    [[noreturn]] void NoAnswerInTime();

    std::shared_ptr<TChangeNotice> FNotice; // handed to every pipeline of this player
    std::shared_ptr<TMidiSynth> FSynth; // the process's, from the first MIDI file on
    std::unique_ptr<TPlaybackPipeline> FPipeline;
    int FLength = 0;
    // The pipeline Prepare builds: for the file of that name, as the plan
    // and the output were then.
    std::unique_ptr<TPlaybackPipeline> FPrepared;
    QByteArray FPreparedName;
    QByteArray FPreparedUri;
    QByteArray FPreparedSink;
    int FPreparedHeaderLength = -1;
    bool FPreparedFollows = false; // it follows in the open file's pipeline
    // Closed after its natural end while the file that followed plays on in
    // its pipeline: kept for the Open of that file, dropped by any other call.
    mutable std::unique_ptr<TPlaybackPipeline> FCarried;
    bool FOpenTimedOut = false;
    bool FOpenedPrepared = false;
    double FVolume = -1; // negative until SetVolume
    mutable TMPModes FTracedMode = mpNotReady; // the last Mode the trace told
};

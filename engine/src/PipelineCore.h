#pragma once
// The GStreamer side of a TPlaybackPipeline: the playbin and the calls into
// it, all made on the pipeline's worker thread (they may block for as long
// as the audio sink likes). Each operation leaves its result in the fields
// below, which the owner reads only after the worker has finished the job.

#include "FlowPace.h"
#include "PipelineWorker.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class TPipelineCore {
public:
    explicit TPipelineCore(TPipelineWorker* worker) : FWorker(worker) {}
    ~TPipelineCore() { Free(); }
    TPipelineCore(const TPipelineCore&) = delete;
    TPipelineCore& operator=(const TPipelineCore&) = delete;

    // Builds the playbin and brings it to rest (PAUSED) at the start.
    bool Build(const QByteArray& uri, const QByteArray& sinkDescription,
               std::function<void(GstElement*)> sourceSetup);
    // Sets PLAYING.
    bool ToPlaying();
    // Sets PAUSED; RestedAt is where it stopped (-1: unknown).
    bool ToPaused();
    // Flushing seek to ns from rest; forgets the end and errors seen before.
    bool SeekTo(gint64 ns);
    // From rest, a fresh start of the output (a new stream to the sound
    // server, as at the first Play) positioned at ns. A stream that has
    // played once and is flushed and resumed loses its first milliseconds
    // to the sink's clock, which runs on from the old stream's time.
    bool RestartAt(gint64 ns);
    // Where the pipeline's own clock says the output is, ns; -1 when it
    // cannot tell. Answers at once; also from the owner's thread, once a
    // job that built the pipeline has finished.
    gint64 PlayedNs() const;
    // Back to PAUSED without waiting, once the end is reached.
    void Halt();
    // Stops the pipeline (joins its streaming threads) and frees it.
    void Free();

    // Results, for the owner after the job.
    QString Error;
    int DurationMs = -1;
    gint64 RestedAt = -1; // ToPaused

    // Set by the bus handler on GStreamer's threads.
    std::atomic<bool> EosPending{false};
    std::atomic<bool> ErrorPending{false};
    // The audio output has opened its device: the sound server answers.
    std::atomic<bool> OutputAnswered{false};
    // Set on the streaming thread: when audio last went into the sink
    // (steady clock, ns since its epoch), and whether the stream's end has.
    std::atomic<std::int64_t> LastFlowNs{0};
    std::atomic<bool> FlowEnded{false};
    // How long the sound server may take before it asks for more audio.
    TFlowPace Pace;

private:
    void WatchFlow(GstElement* sink);
    void SetPlaying();
    // The pipeline came to rest in PAUSED at ns (-1: where, is not known).
    void RestAt(gint64 ns);
    // A rest longer than this, ms, and ToPlaying opens the output anew.
    static constexpr int RestedMs = 20;
    // A pause less than this far, ms, from where the stream began to play
    // came before its clock ran: the stream rests as one never played.
    static constexpr int NotBegunMs = 50;
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    bool WaitForState() const;
    void ReselectClock();
    QString ErrorOr(const QString& fallback);

    TPipelineWorker* FWorker; // outlives the core's last job
    GstElement* FPipeline = nullptr;
    GstElement* FDefaultSink = nullptr; // the autoaudiosink, when used
    GstElement* FSink = nullptr;        // the audio sink playbin plays into
    bool FBuilt = false;                // Build succeeded: the other operations may run
    std::function<void(GstElement*)> FSourceSetup;
    // When the pipeline was last set to PLAYING (as LastFlowNs): a pause
    // in the flow from before is the player's, not the server's.
    std::atomic<std::int64_t> FPlayingSinceNs{0};
    // The sink's audio format, bytes per second; streaming thread only.
    std::int64_t FBytesPerSecond = 0;
    gint64 FRestingAt = -1;   // where the pipeline rests, ns; -1: not at rest or not known
    gint64 FPlayingFrom = -1; // where it last began to play, ns; -1: not known
    std::chrono::steady_clock::time_point FRestingSince;

    std::mutex FTextLock;
    QString FErrorText;
    QString FWarningText;
};

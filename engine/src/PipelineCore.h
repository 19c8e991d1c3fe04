#pragma once
// The GStreamer side of a TPlaybackPipeline: the playbin and the calls into
// it, all made on the pipeline's worker thread (they may block for as long
// as the audio sink likes). Each operation leaves its result in the fields
// below, which the owner reads only after the worker has finished the job.

#include "ChangeNotice.h"
#include "FlowPace.h"
#include "FollowPhase.h"
#include "PipelineWorker.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // The same for the output alone: its sink is closed and opened anew
    // (a new stream to the sound server), the source and the decoder stay.
    bool ReopenOutputAt(gint64 ns);
    // Where the pipeline's own clock says the output is, ns; -1 when it
    // cannot tell. Answers at once; also from the owner's thread, once a
    // job that built the pipeline has finished. Once the file queued by
    // FollowWith is heard, *nextHeard is set and the answer is the position
    // in that file.
    gint64 PlayedNs(bool* nextHeard = nullptr) const;
    // The pipeline's clock ran more than WildClockJumpMs ahead of the
    // monotonic clock between two answers of PlayedNs (which answers -1
    // from then on): the sound server's client library read the output
    // stream's time as a wild value and keeps it, so the clock never again
    // says what is heard. MendOutputAt, from PLAYING, opens the output
    // anew at ns and plays on from there.
    mutable std::atomic<bool> ClockWild{false};
    static constexpr int WildClockJumpMs = 5000;
    bool MendOutputAt(gint64 ns);

    // The file that plays on in this pipeline, through the same stream to
    // the output, right after the current one: the decoder reads it while
    // the output still plays the current file's end, so nothing is lost
    // between the two. uri is armed until the current file has been read
    // to its end, then queued; an empty uri withdraws it, and a file
    // already queued is silenced. False when it comes too late (the
    // current file was read to its end without one, or another file is
    // queued). From the owner's thread.
    bool FollowWith(const QByteArray& uri);
    // How long the decoder, having read the current file to its end with
    // nothing armed, waits for FollowWith before it ends the stream, ms. The
    // output holds about two seconds (the sink's buffer and the sound
    // server's), so a file shorter than that is read to its end as soon as
    // it plays, before its owner knows what follows it, and a short file
    // queued behind another even before that one is heard. The output plays
    // on from what it holds meanwhile (a shorter file ends by its position).
    // Only an audio output waits, and any operation but ToPlaying ends the
    // wait at once: a pause or a seek may need what comes next (the end of
    // the stream) to come to rest. An output still coming to rest after
    // ComingToRestMs needs it: the wait ends then.
    // For a file shorter than OutputHoldsMs, in an output stream that
    // nothing has followed in yet, the wait ends once the pipeline has
    // played FollowGraceMs: the output holds such a file whole and starts
    // to sound only with the end of the stream.
    // The wait looks every WaitStepMs.
    static constexpr int FollowWaitMs = 1500;
    static constexpr int ComingToRestMs = 100;
    static constexpr int FollowGraceMs = 30;
    // A file shorter than this is held whole by the output (its buffer and
    // the sound server's prebuffer) before it sounds, ms.
    static constexpr int OutputHoldsMs = 1000;
    static constexpr int WaitStepMs = 2;
    // The file queued to play on (empty when none, or silenced).
    QByteArray Queued() const;
    // A file is queued to play on, also one silenced since: its stream
    // reaches the output, or is about to.
    bool Follows() const;
    // An error of source's while the file that follows is queued and has
    // not begun, from anything but the output: that file failed. It is
    // withdrawn (true); otherwise false.
    bool DropFailedFollower(GstObject* source);
    // A queued file was withdrawn after its first samples had gone into
    // the sink: the output holds them behind the current file's last.
    bool HoldsWithdrawn() const;
    // The queued file has been heard: it is the current file from now on.
    void Advance();
    // The current file's duration as the pipeline knows it, ms; -1.
    int QueryDurationMs() const;
    // The state of the pipeline and of its audio output, in a line for the
    // trace: where it stands, and whether the output's ring buffer runs.
    QByteArray DescribeOutput() const;
    // Back to PAUSED without waiting, once the end is reached; to READY
    // when the output holds a withdrawn file. A pause leaves with the sound
    // server what it holds, and PipeWire's PulseAudio service, corked, now
    // and then played 280 ms more of it; a stream closed is dropped whole.
    // The next Play starts from READY anyway (RestartAt).
    void Halt();
    // Stops the pipeline (joins its streaming threads) and frees it.
    void Free();
    // The loudness of the stream to the output, 0 to 1 on the scale of a
    // volume control (cubic): the audio sink's own stream volume where it
    // has one (the sound server's volume of the program's stream), else
    // playbin's. Negative leaves it as the output gives it. Build applies
    // it before the first samples reach the sink; SetVolume from then on.
    double Volume = -1;
    void SetVolume(double volume);

    // Results, for the owner after the job.
    QString Error;
    int DurationMs = -1;
    gint64 RestedAt = -1; // ToPaused

    // Set by the bus handler on GStreamer's threads, which tells Notice.
    std::atomic<bool> EosPending{false};
    std::atomic<bool> ErrorPending{false};
    // Whom the end of the stream and errors are told; set before Build.
    std::shared_ptr<TChangeNotice> Notice;
    void TellChange() const;
    // The audio output has opened its device: the sound server answers.
    std::atomic<bool> OutputAnswered{false};
    // Set on the streaming thread: when audio last went into the sink
    // (steady clock, ns since its epoch), and whether the stream's end has.
    std::atomic<std::int64_t> LastFlowNs{0};
    std::atomic<bool> FlowEnded{false};
    // The decoder waits for the file that follows (see FollowWaitMs): the
    // sink takes nothing meanwhile although the stream has not ended.
    std::atomic<bool> AwaitingFollower{false};
    // How long the sound server may take before it asks for more audio.
    TFlowPace Pace;

private:
    void WatchFlow(GstElement* sink);
    void ApplyVolume();
    static void OnAboutToFinish(GstElement* playbin, gpointer self);
    // On the streaming thread, at the sink: a stream starts, a segment
    // comes, a buffer comes (false: drop it).
    void NoteStreamStart();
    void NoteSegment(GstEvent* event);
    bool NoteBuffer(GstPadProbeInfo* info);
    // The running time of what the output plays now, ns; -1: not known.
    gint64 HeardRunningNs() const;
    // Notes the pipeline's clock against the monotonic clock (ClockWild).
    void WatchClock() const;
    mutable std::atomic<const GstClock*> FClockSeen{nullptr}; // the clock looked at last (only compared)
    mutable std::atomic<std::int64_t> FClockSeenNs{-1};   // its time at the last look
    mutable std::atomic<std::int64_t> FClockSeenAtNs{0}; // the monotonic clock's then
    // Forgets what was queued or armed, before the pipeline reads its file
    // anew; the file that followed (and was not withdrawn), to be armed
    // again with Rearm once the pipeline stands where it reads from.
    QByteArray Unqueue();
    // Arms uri to follow, unless another file was armed or queued meanwhile.
    void Rearm(const QByteArray& uri);
    // Ends a wait of the decoder for the file that follows, before an
    // operation that needs the streaming thread.
    void EndFollowWait();
    // Holds an output that the end of the stream, let go of by a pause,
    // may have started although the pipeline rests.
    void HoldOutputAfterEnd();
    // Nothing is queued any more (FFollowLock held).
    void ForgetQueued();
    // Moves the queued file's phase on (FFollowLock held); the step taken.
    TQueueStep TakeQueued(TQueueEvent event);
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
    // Where the decoder began to read the current file, ns: what is left of
    // it from there is what the output holds once it is read to its end.
    std::atomic<std::int64_t> FReadFromNs{0};
    // The sink's audio format, bytes per second; streaming thread only.
    std::int64_t FBytesPerSecond = 0;
    gint64 FRestingAt = -1;   // where the pipeline rests, ns; -1: not at rest or not known
    gint64 FPlayingFrom = -1; // where it last began to play, ns; -1: not known
    std::chrono::steady_clock::time_point FRestingSince;

    // The file that follows (FollowWith), set by the owner and taken by the
    // streaming thread. Segments are the sink's, of the current file and of
    // the queued one once its stream has started there; NextBeginsNs is the
    // running time of the queued file's first sample.
    mutable std::mutex FFollowLock;
    QByteArray FUri;         // the current file
    QByteArray FFollowUri;   // armed
    QByteArray FQueuedUri;   // queued: the decoder reads it
    bool FReadToEnd = false; // the current file was read to its end with nothing armed
    bool FStreamFollowed = false; // a file was queued since the output's stream was flushed
    bool FFreeing = false;   // Free has begun: nothing follows any more
    // Signalled when a file is armed, or the decoder's wait for one ended
    // (FFollowWaitsEnded counts those ends).
    std::condition_variable FFollowArmed;
    unsigned FFollowWaitsEnded = 0;
    gint64 FNextBeginsNs = -1;
    GstSegment FSegment{};
    GstSegment FNextSegment{};
    // How far the queued file has got: changed with FFollowLock held, read
    // without it by the streaming thread at each buffer.
    std::atomic<TQueuedPhase> FQueued{TQueuedPhase::Empty};
    // The current file followed in a stream that played (Advance) since
    // the pipeline last began to play: FPlayingFrom is the file before's.
    bool FFollowedIn = false;

    std::mutex FTextLock;
    QString FErrorText;
    QString FWarningText;
};

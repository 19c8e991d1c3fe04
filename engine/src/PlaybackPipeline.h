#pragma once
// One open medium in a GStreamer playbin, audio only.
//
// The pipeline lives on a worker thread of its own (PipelineWorker.h): its
// state changes and seeks, which can block inside the audio sink, run there,
// and the caller waits for them only until a deadline. A pipeline that
// misses one is given up (stopped and freed on its worker whenever the sink
// lets go) and the medium rests where it was; the next Play builds a new
// pipeline and plays on from there. A Play is the exception while its output
// answers: the machine is only slow, the player counts as playing at once
// (at the position where it rests until the pipeline really plays), and the
// job runs when the worker gets to it (PendingPlay.h).
//
// What the player reports is kept on the caller's side and costs little to
// read: the mode is ours, and the position while playing is the pipeline's
// own, which its audio sink takes from what the sound server has played (a
// stalled server holds it), asked for sparsely far from the end and on
// every call near it (PositionEstimate.h). The end of a track is the end
// of the stream, or that position reaching the length; either way the
// sink's clock says the sound has been played, and as that
// clock may run a little ahead of the server, the output plays on for a
// moment before it is paused (DrainMs). The end of the stream and errors
// arrive through a bus handler that only sets flags; they are taken over on
// the next call. Where the track stands (resting, playing, ended and playing
// out, the file behind it playing on, ...) is one phase, moved on by the
// table of TrackPhase.h; every step below that depends on it reads it there.

#include "ChangeNotice.h"
#include "MediaPlayer.h"
#include "PendingPlay.h"
#include "PipelineWorker.h"
#include "PositionEstimate.h"
#include "TrackPhase.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Calls gst_init once.
void InitGStreamer();

class TPipelineCore;

class TPlaybackPipeline {
public:
    TPlaybackPipeline();
    ~TPlaybackPipeline(); // Close with the usual deadline
    TPlaybackPipeline(const TPlaybackPipeline&) = delete;
    TPlaybackPipeline& operator=(const TPlaybackPipeline&) = delete;

    // How long one call may hold its caller, ms.
    static constexpr int CallMs = 950;

    // Told whenever the pipeline changes by itself (the end of the stream
    // and errors as they come; the natural end, an error and a Play given
    // up once a call takes them over), and at the time a step of its own
    // falls due that only a call takes (the pause after playing out).
    void SetNotice(std::shared_ptr<TChangeNotice> notice) { FNotice = std::move(notice); }

    // Builds the pipeline for uri and brings it to rest at position 0. The
    // audio goes to the element(s) that sinkDescription describes in
    // gst-launch syntax, or to the system's default output when it is empty;
    // a default output that turns out to be a stand-in that plays nothing
    // counts as a failure. sourceSetup, when set, configures the source
    // element (also of a pipeline built again later). False with
    // GStreamer's error text (or ours) in *error, also when the pipeline is
    // not ready by deadline and its output has not answered by then (when
    // it has, the machine is only slow: the pipeline comes to rest later,
    // and the next operation waits for it).
    bool Open(const QByteArray& uri, const QByteArray& sinkDescription,
              std::function<void(GstElement*)> sourceSetup, QString* error, TDeadline deadline);
    // Open in two halves: Prepare starts building the pipeline for uri and
    // returns at once; OpenPrepared waits for it until deadline, with Open's
    // result.
    void Prepare(const QByteArray& uri, const QByteArray& sinkDescription,
                 std::function<void(GstElement*)> sourceSetup);
    bool OpenPrepared(QString* error, TDeadline deadline);
    // Whether the last Open failed because the output did not answer in
    // time (or too many pipelines still hang in it), rather than because
    // of the file.
    bool TimedOut() const { return FTimedOut; }
    // Open returned before the pipeline came to rest (the machine is slow;
    // the output answered): what it knows at rest is not known yet.
    bool Settling() const { return FSettling; }
    // Stops and frees the pipeline; true when that was done by deadline,
    // otherwise it is done on the worker later.
    bool Close(TDeadline deadline);

    // The duration the pipeline knew at rest after Open, whole ms; -1 when
    // unknown (also when it was still coming to rest when Open returned).
    int DurationMs() const { return FDurationMs; }
    // The length reported to the user; the position never goes past it and
    // equals it at the natural end.
    void SetLength(int ms) { FLengthMs = ms; }

    // Gapless: the file at uri plays right after this one in the same
    // pipeline, through the same stream to the output (see
    // TPipelineCore::FollowWith); an empty uri withdraws it. False when
    // that cannot be: it is too late (also after the natural end, while the
    // output plays out), the file has no pipeline yet, or it
    // is fed by a source of its own, or sinkDescription is not its output.
    bool FollowWith(const QByteArray& uri, const QByteArray& sinkDescription);
    // After the natural end, while the file that followed already plays on
    // in this pipeline: whether that is uri played into sinkDescription.
    bool PlaysOn(const QByteArray& uri, const QByteArray& sinkDescription) const;
    // Makes the file that plays on this pipeline's file, as if opened: it
    // rests at 0 in mpStopped, and the next Play goes on with what is heard
    // already. Any other call first stops it, and it is played afresh.
    void TakeOver();

    // Whether the last Play went on with a file taken over that way.
    bool PlayedOn() const { return FPlayedOn; }

    // The loudness of the stream to the output, 0 to 1, for the pipeline
    // built now and every one built for the file later; negative leaves it
    // as the output gives it. Returns at once.
    void SetVolume(double volume);

    void Play(TDeadline deadline);
    void Pause(TMPModes restingMode, TDeadline deadline); // mpPaused or mpStopped
    void Seek(int ms, TDeadline deadline);                // leaves mpStopped at ms
    TMPModes Mode();
    int Position();

    // How long an end of stream may be overdue before a pipeline whose
    // position has stood still that long, near the end, counts as ended
    // anyway (a sink clock that never delivers the end), ms.
    static constexpr int OverdueEndMs = 3000;
    static constexpr int OverdueNearEndMs = 1000;
    // How often that happened in this process.
    static int OverdueEnds();
    // How long the end of the stream, or the position at the length, stands
    // before that counts as the natural end, ms.
    static constexpr int AtLengthMs = 20;
    // How long after the natural end the output goes on playing what it
    // holds before the pipeline is paused, ms: the sink's clock may run
    // ahead of what the sound server has played (PipeWire's PulseAudio
    // service reports no sink latency, and after a hiccup of the server the
    // clock runs on until the next timing report), and pausing or rewinding
    // the stream would drop those last samples.
    static constexpr int DrainMs = 300;
    // As long, when what the output holds after the file's last samples is
    // a file that was withdrawn (it began to reach the output before): only
    // what the sink's clock may run ahead of the last samples heard, so
    // that little of a file nobody wants sounds.
    static constexpr int DrainBeforeWithdrawnMs = 20;
    // How long the sink may take no audio before its output counts as
    // stalled, ms, at least (audio comes in pieces of 20 to 100 ms); a
    // server that asks for larger pieces is given as long as its pace.
    static constexpr int StalledAfterMs = 150;
    // A stall longer than this, ms, outlasts what the output holds: the
    // sound server's stream ran dry meanwhile, and its time, which runs on
    // through silence (or catches up at once once the server goes on), is
    // no longer what was heard. The output is then opened anew where the
    // sound stood, as for a clock gone wild.
    static constexpr int ClockLostAfterStallMs = 2000;
    // A pipeline given up this long ago and still not freed hangs in its
    // output: Open trusts the output no longer.
    static constexpr int OutputSuspectMs = 1500;
    // Pipelines given up and not freed yet beyond which nothing new is
    // built for the same output (each holds a thread until its sink lets
    // go); a player that plays to no real output counts only against its
    // own kind.
    static constexpr int MaxLingering = 8;
    // A Play still pending this long after it was asked for is given up:
    // the worker waits for each state up to 15 s, and a play that has not
    // begun by then hangs in its output.
    static constexpr int PendingPlayMs = 30000;

private:
    using TSteady = std::chrono::steady_clock;

    void StartAfresh(const QByteArray& uri, const QByteArray& sinkDescription,
                     std::function<void(GstElement*)> sourceSetup);
    bool Build(TDeadline deadline, QString* error);
    bool StartBuild(QString* error, std::shared_ptr<TPendingPlay> play = nullptr);
    bool FinishBuild(TDeadline deadline, QString* error);
    bool OutputAnswers() const;
    void TakeOverBusNews();
    bool TakeOverPendingPlay();
    void CallOffPendingPlay(TDeadline deadline);
    gint64 PlayingPositionNs(TSteady::time_point now);
    bool OverdueEnd(TSteady::time_point now) const;
    bool Stalled(TSteady::time_point now) const;
    void StartedPlaying(TSteady::time_point at = TSteady::now());
    // Moves the track's phase on, with a line in the trace for a change.
    TTrackStep Take(TTrackEvent event);
    void LeaveFollower(TTrackEvent event);
    void SettleEnd();
    void RestAt(gint64 positionNs);
    // What the lingering limits count this pipeline against.
    std::string Output() const { return FSinkDescription.toStdString(); }

    void TellChange() const;

    std::shared_ptr<TChangeNotice> FNotice;
    std::unique_ptr<TPipelineWorker> FWorker;
    std::shared_ptr<TPipelineCore> FCore; // none once given up: Play builds anew
    std::shared_ptr<bool> FBuildOk;       // the last build's result, once its job is done

    std::shared_ptr<TPendingPlay> FPending; // a Play that the worker has not answered yet
    TSteady::time_point FPendingSince;      // when that Play was asked for
    QString FPrepareError;

    QByteArray FUri;
    QByteArray FSinkDescription;
    std::function<void(GstElement*)> FSourceSetup;

    // Where the track stands; the mode reported is the phase's.
    TTrackPhase FPhase;
    double FVolume = -1;
    int FLengthMs = 0;
    int FDurationMs = -1;
    bool FTimedOut = false;
    bool FSettling = false;
    gint64 FRestNs = 0;             // at rest: the position; playing: where playing began
    TPositionEstimate FPosition;    // playing: the position, and when to ask the pipeline
    TSteady::time_point FStartedAt; // playing: when playing began
    TSteady::time_point FMovedAt;   // playing: when its position last moved
    // playing: since when the output has been seen stalled
    std::optional<TSteady::time_point> FStalledSince;
    // EndSeen: when the sink reported the end of the stream.
    TSteady::time_point FEndSeenAt;
    // FollowerHeard on to Ahead: when the file that followed began to
    // sound.
    TSteady::time_point FNextSince;
    // Draining: when the output has played out and the pipeline is halted
    // (SettleEnd).
    TSteady::time_point FDrainedAt;
    bool FPlayedOn = false; // the last Play went on with a file taken over
};

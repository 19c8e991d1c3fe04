#include "PlaybackPipeline.h"

#include "PipelineCore.h"
#include "PlayerTrace.h"

#include <atomic>
#include <climits>

namespace {

int NsToMs(gint64 ns) {
    const gint64 ms = ns / GST_MSECOND;
    return ms > INT_MAX ? INT_MAX : ms < 0 ? 0 : int(ms);
}

std::atomic<int> OverdueEndCount{0};

const QString NoAnswer = QStringLiteral("Die Audioausgabe antwortet nicht");

// The job of a Play: starts the pipeline unless the play has been called
// off, and pauses it again at once when it was called off meanwhile.
void PlayOnWorker(TPipelineCore& core, TPendingPlay& play, bool ready) {
    play.Run(
        ready, [&] { return core.ToPlaying(); },
        [&] { return core.ToPaused() ? std::int64_t(qMax<gint64>(core.RestedAt, 0)) : -1; });
}

} // namespace

void InitGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

TPlaybackPipeline::TPlaybackPipeline() = default;

void TPlaybackPipeline::TellChange() const {
    if (FNotice)
        FNotice->Tell();
}

TPlaybackPipeline::~TPlaybackPipeline() {
    Close(DeadlineIn(CallMs));
}

// Starts building a new pipeline on a worker of its own; with play, it is
// positioned at FRestNs and started there, and play learns how that went.
// False when too many given-up pipelines linger in this output to build one
// more.
bool TPlaybackPipeline::StartBuild(QString* error, std::shared_ptr<TPendingPlay> play) {
    if (TPipelineWorker::Lingering(Output()) >= MaxLingering) {
        *error = NoAnswer;
        FTimedOut = true;
        return false;
    }
    FWorker = std::make_unique<TPipelineWorker>();
    auto core = std::make_shared<TPipelineCore>(FWorker.get());
    core->Volume = FVolume;
    core->Notice = FNotice;
    FCore = core;
    auto ok = std::make_shared<bool>(false);
    FBuildOk = ok;
    FWorker->Post([core, ok, uri = FUri, sink = FSinkDescription, setup = FSourceSetup,
                   restNs = play ? FRestNs : 0, play] {
        *ok = core->Build(uri, sink, setup) && (restNs <= 0 || core->SeekTo(restNs));
        if (play)
            PlayOnWorker(*core, *play, *ok);
    });
    return true;
}

void TPlaybackPipeline::SetVolume(double volume) {
    FVolume = volume;
    if (FWorker && FCore && volume >= 0)
        FWorker->Post([core = FCore, volume] { core->SetVolume(volume); });
}

// Waits for the build that StartBuild began, until deadline.
bool TPlaybackPipeline::FinishBuild(TDeadline deadline, QString* error) {
    auto core = FCore;
    const bool done = FWorker->Run([] {}, deadline);
    if (done && *FBuildOk) {
        FDurationMs = core->DurationMs;
        return true;
    }
    if (!done && OutputAnswers()) {
        // Only the machine is slow. The file counts as open and comes to
        // rest on the worker while the caller goes on; what follows waits
        // for it in turn, and should it fail there, the file stays stopped.
        FDurationMs = -1;
        FSettling = true;
        return true;
    }
    *error = !done ? NoAnswer : core->Error;
    FTimedOut = !done;
    Close(deadline);
    return false;
}

bool TPlaybackPipeline::Build(TDeadline deadline, QString* error) {
    return StartBuild(error) && FinishBuild(deadline, error);
}

// The output opened its device, and no pipeline hangs in it (one would have
// shared its connection): a job that is late is late because the machine is
// slow.
bool TPlaybackPipeline::OutputAnswers() const {
    return FCore && FCore->OutputAnswered.load() &&
           TPipelineWorker::LongestLingering(Output()) < std::chrono::milliseconds(OutputSuspectMs);
}

// What the file before left behind is forgotten: the new one rests stopped
// at its start, its length unknown until its pipeline has come to rest.
void TPlaybackPipeline::StartAfresh(const QByteArray& uri, const QByteArray& sinkDescription,
                                    std::function<void(GstElement*)> sourceSetup) {
    FUri = uri;
    FSinkDescription = sinkDescription;
    FSourceSetup = std::move(sourceSetup);
    FMode = mpStopped;
    FRestNs = 0;
    FDurationMs = -1;
    FTimedOut = false;
    FSettling = false;
}

void TPlaybackPipeline::Prepare(const QByteArray& uri, const QByteArray& sinkDescription,
                                std::function<void(GstElement*)> sourceSetup) {
    InitGStreamer();
    Close(TSteady::now());
    StartAfresh(uri, sinkDescription, std::move(sourceSetup));
    FPrepareError.clear();
    if (!StartBuild(&FPrepareError))
        FWorker.reset();
}

bool TPlaybackPipeline::OpenPrepared(QString* error, TDeadline deadline) {
    if (!FWorker) {
        *error = FPrepareError;
        return false;
    }
    return FinishBuild(deadline, error);
}

bool TPlaybackPipeline::Open(const QByteArray& uri, const QByteArray& sinkDescription,
                             std::function<void(GstElement*)> sourceSetup, QString* error,
                             TDeadline deadline) {
    InitGStreamer();
    Close(deadline);
    StartAfresh(uri, sinkDescription, std::move(sourceSetup));
    return Build(deadline, error);
}

bool TPlaybackPipeline::FollowWith(const QByteArray& uri, const QByteArray& sinkDescription) {
    if (FCarryOn || FAhead)
        return false; // the file that plays on is the caller's to take or drop
    // Ended, and the output plays out what it holds: a file queued now
    // would sound in it before the next Play (the decoder may still wait
    // for a follower). It is readied in a pipeline of its own.
    if (FDraining && !uri.isEmpty())
        return false;
    if (uri.isEmpty())
        return !FCore || FCore->FollowWith(uri);
    if (!FCore || FPending || FSettling || FSourceSetup || sinkDescription != FSinkDescription)
        return false;
    return FCore->FollowWith(uri);
}

bool TPlaybackPipeline::PlaysOn(const QByteArray& uri, const QByteArray& sinkDescription) const {
    if (!FCore || sinkDescription != FSinkDescription)
        return false;
    return FAhead ? FUri == uri : FCarryOn && FCore->Queued() == uri;
}

void TPlaybackPipeline::TakeOver() {
    if (FAhead)
        return; // taken already (a file that followed itself)
    FUri = FCore->Queued();
    FSourceSetup = nullptr;
    FCore->Advance();
    FDurationMs = FCore->QueryDurationMs();
    FMode = mpStopped;
    FRestNs = 0;
    FTimedOut = false;
    FSettling = false;
    FCarryOn = false;
    FCarryRested = false;
    FAhead = true;
}

// Stops a file that plays on after this one (or ahead of its Play) and
// that the caller has not taken: its pipeline is given up, and the next
// Play builds one anew where the file rests.
void TPlaybackPipeline::EndCarryOn() {
    if (!FCarryOn && !FAhead)
        return;
    Close(TSteady::now());
}

bool TPlaybackPipeline::Close(TDeadline deadline) {
    FCarryOn = false;
    FCarryRested = false;
    FAhead = false;
    FDraining = FRestartOwed = false;
    if (FPending) {
        // Nothing more is started; a pipeline that is being started now is
        // paused again by the same job.
        FPending->CallOff(TSteady::now());
        FPending.reset();
    }
    if (!FWorker)
        return true;
    // The core goes with the job, so that it is freed on the worker.
    return TPipelineWorker::GiveUp(
        std::move(FWorker), [core = std::move(FCore)] { core->Free(); }, deadline, Output());
}

void TPlaybackPipeline::Rest(TMPModes mode, gint64 positionNs) {
    FMode = mode;
    FRestNs = qBound<gint64>(0, positionNs, gint64(FLengthMs) * GST_MSECOND);
}

int TPlaybackPipeline::OverdueEnds() {
    return OverdueEndCount.load();
}

void TPlaybackPipeline::StartedPlaying(TSteady::time_point at) {
    FNextHeard = false;
    FEosSince.reset();
    FStartedAt = FMovedAt = at;
    FStalledSince.reset();
    FPosition.Start(FRestNs, gint64(FLengthMs) * GST_MSECOND, at);
    FMode = mpPlaying;
}

// The position while playing (see TPositionEstimate): the pipeline is asked
// only when the estimate needs it, never while the output is stalled.
gint64 TPlaybackPipeline::PlayingPositionNs(TSteady::time_point now) {
    // While the output is opened anew for a clock gone wild, its clock is
    // not read: a read that meets the old stream's release makes the
    // PulseAudio sink report the server lost ("Disconnected"), an error
    // that stopped the track.
    if (FCore && FMending && FCore->ClockWild.load(std::memory_order_relaxed))
        return FPosition.Reported();
    const bool stalled = FCore && Stalled(now);
    if (stalled && !FStalledSince) {
        FStalledSince = now;
    } else if (!stalled && FStalledSince) {
        if (!FMending && now - *FStalledSince > std::chrono::milliseconds(ClockLostAfterStallMs)) {
            qCDebug(PlayerTrace, "the output stalled for %lld ms",
                    qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  now - *FStalledSince)
                                  .count()));
            FCore->ClockWild.store(true);
        }
        FStalledSince.reset();
    }
    const gint64 before = FPosition.Reported();
    if (FCore && FPosition.Due(now, FCore->Follows(), stalled)) {
        bool nextHeard = false;
        const gint64 pipelineNs = FCore->PlayedNs(&nextHeard);
        if (FCore->ClockWild.load(std::memory_order_relaxed)) {
            // Once: the output is opened anew where the sound had got to.
            FPosition.Answer(-1, now);
            if (!FMending) {
                FMending = true;
                const gint64 at = qMax(FPosition.Reported(), FRestNs);
                FWorker->Post([c = FCore, at] { c->MendOutputAt(at); });
            }
            return FPosition.Reported();
        }
        FMending = false;
        FPosition.Answer(nextHeard ? -1 : pipelineNs, now);
        if (nextHeard) {
            // Heard to its end: the file that follows plays on.
            FNextHeard = true;
            FNextSince = now - std::chrono::nanoseconds(qMax<gint64>(pipelineNs, 0));
            FPosition.Ended();
        }
    }
    const gint64 played = FPosition.At(now, stalled || !FCore);
    if (played > before)
        FMovedAt = now;
    return played;
}

// The sink has taken no audio for longer than the sound server goes
// between two requests (half as long again: a busy machine delays both)
// although the stream has not ended: the server plays nothing (it is
// stopped or hangs), and the sink's clock, which runs on for what it has
// buffered, is not what is heard.
bool TPlaybackPipeline::Stalled(TSteady::time_point now) const {
    if (FCore->FlowEnded.load(std::memory_order_relaxed) ||
        FCore->AwaitingFollower.load(std::memory_order_relaxed))
        return false;
    const TSteady::time_point flowed{
        TSteady::duration(FCore->LastFlowNs.load(std::memory_order_relaxed))};
    const std::int64_t waitNs = qBound<std::int64_t>(
        std::int64_t(StalledAfterMs) * 1000000, FCore->Pace.WaitNs() * 3 / 2, TFlowPace::StoppedNs);
    return now - qMax(flowed, FStartedAt) > std::chrono::nanoseconds(waitNs);
}

// The stream should have ended long ago by the monotonic clock, and the
// pipeline's position has stood still near the end for as long: its sink
// will not report the end. A position that stands still further from the
// end is an output that does not play (a stalled sound server): no end.
bool TPlaybackPipeline::OverdueEnd(TSteady::time_point now) const {
    const auto overdue = std::chrono::milliseconds(OverdueEndMs);
    const gint64 lengthNs = gint64(FLengthMs) * GST_MSECOND;
    return now - FMovedAt > overdue &&
           now - FStartedAt > std::chrono::nanoseconds(lengthNs - FRestNs) + overdue &&
           lengthNs - FPosition.Reported() <= gint64(OverdueNearEndMs) * GST_MSECOND;
}

// Takes over what the bus handler noted: an error stops the stream where it
// is and gives the pipeline up (the next Play builds a new one); the end of
// the stream, or the pipeline's position at the length, while playing leaves
// the player stopped exactly at its length. An end noted while not playing
// stays pending: the sink has played everything, and resuming ends at once.
void TPlaybackPipeline::TakeOverBusNews() {
    if (!FCore)
        return;
    if (FPending && !TakeOverPendingPlay())
        return;
    TPipelineCore& core = *FCore;
    if (core.ErrorPending.load(std::memory_order_relaxed) && core.ErrorPending.exchange(false)) {
        if (FMode == mpPlaying) {
            Rest(mpStopped, PlayingPositionNs(TSteady::now()));
            TellChange();
        }
        Close(TSteady::now());
        return;
    }
    if (FMode != mpPlaying) {
        SettleEnd();
        return;
    }
    const TSteady::time_point now = TSteady::now();
    // A clock gone wild may have let the sink report its end early.
    PlayingPositionNs(now);
    if (FMending)
        return;
    // With a file queued behind it, this one ends when that one is heard
    // (the position may reach the length a little before the last sample),
    // and the end of the stream, when it comes, is that file's. Without
    // one, the end of the stream or the position at the length must have
    // stood a moment: the sink's clock may run a few ms ahead of the last
    // samples (PipeWire's does), and a rewind right after the end would
    // drop them.
    if (core.EosPending.load(std::memory_order_relaxed) && !FNextHeard &&
        core.Queued().isEmpty() && core.EosPending.exchange(false) && !FEosSince)
        FEosSince = now;
    bool ended = FEosSince && now - *FEosSince >= std::chrono::milliseconds(AtLengthMs);
    if (!ended)
        ended = PlayingPositionNs(now) >= gint64(FLengthMs) * GST_MSECOND &&
                (FNextHeard || (core.Queued().isEmpty() &&
                                now - FMovedAt >= std::chrono::milliseconds(AtLengthMs)));
    if (!ended && OverdueEnd(now)) {
        ++OverdueEndCount;
        ended = true;
        qCDebug(PlayerTrace, "the guard takes the end: %s, stalled %s",
                core.DescribeOutput().constData(), Stalled(now) ? "yes" : "no");
    }
    if (ended) {
        Rest(mpStopped, gint64(FLengthMs) * GST_MSECOND);
        TellChange();
        if (FNextHeard && !core.Queued().isEmpty()) {
            FCarryOn = true; // the next file plays on for the caller to take
            return;
        }
        FDraining = true;
        FRestartOwed = false;
        FDrainedAt = now + std::chrono::milliseconds(core.HoldsWithdrawn() ? DrainBeforeWithdrawnMs
                                                                           : DrainMs);
        // Paused by the first call after that time: one is asked for then.
        if (FNotice)
            FNotice->TellAt(FDrainedAt);
    }
}

// Pauses a pipeline that has played out for DrainMs after its natural end
// (which stops its clock). A rewind meanwhile stays owed to the next Play.
void TPlaybackPipeline::SettleEnd() {
    if (!FDraining || TSteady::now() < FDrainedAt)
        return;
    FDraining = false;
    if (FCore)
        FWorker->Post([c = FCore] { c->Halt(); });
}

// Takes over what became of a pending Play: true once the pipeline plays.
// One that failed, or whose pipeline reported an error, or that is still
// pending after PendingPlayMs, is given up, and the player rests stopped
// where it was (no end of the track).
bool TPlaybackPipeline::TakeOverPendingPlay() {
    const TSteady::time_point now = TSteady::now();
    switch (FPending->State()) {
    case TPendingPlay::TState::Playing:
        StartedPlaying(FPending->PlayingSince());
        FPending.reset();
        return true;
    case TPendingPlay::TState::Queued:
    case TPendingPlay::TState::Running:
        if (!FCore->ErrorPending.load(std::memory_order_relaxed) &&
            now - FPendingSince < std::chrono::milliseconds(PendingPlayMs))
            return false;
        break;
    default:
        break;
    }
    qCDebug(PlayerTrace, "the Play is called off: %s",
            FCore->ErrorPending.load(std::memory_order_relaxed) ? "an error" : "not done in time");
    Close(now); // calls the play off
    Rest(mpStopped, FRestNs);
    TellChange();
    return false;
}

// Calls off a pending Play before another operation, waiting for it until
// deadline at most: the pipeline then rests where it was (or where it got
// to, should it have played for a moment), or plays, when it began to
// before this call. One that does neither in time is given up, and the
// player rests stopped where it was.
void TPlaybackPipeline::CallOffPendingPlay(TDeadline deadline) {
    const std::shared_ptr<TPendingPlay> play = std::move(FPending);
    switch (play->CallOff(deadline)) {
    case TPendingPlay::TState::Playing:
        StartedPlaying(play->PlayingSince());
        return;
    case TPendingPlay::TState::Off:
        Rest(mpStopped, qMax<gint64>(FRestNs, play->RestedAt()));
        return;
    default:
        Close(TSteady::now());
        Rest(mpStopped, FRestNs);
        return;
    }
}

void TPlaybackPipeline::Play(TDeadline deadline) {
    FPlayedOn = FAhead;
    if (FAhead) {
        // Taken over while it played on: it plays since it was first heard.
        FAhead = false;
        StartedPlaying(FNextSince);
        return;
    }
    EndCarryOn();
    TakeOverBusNews();
    if (FMode == mpPlaying)
        return; // also while a play is pending
    if (FRestNs >= gint64(FLengthMs) * GST_MSECOND) {
        FMode = mpStopped; // at the end already: nothing left to play
        return;
    }
    // A Play that fails leaves the mode as it was (paused stays paused).
    auto play = std::make_shared<TPendingPlay>();
    if (!FCore) {
        // Given up before: a new pipeline, positioned where the old one
        // rested.
        QString error;
        if (!StartBuild(&error, play))
            return;
    } else {
        // Rewound after its end: it goes there first.
        const gint64 restart = FRestartOwed ? FRestNs : -1;
        FDraining = FRestartOwed = false;
        FWorker->Post([core = FCore, play, restart] {
            PlayOnWorker(*core, *play, restart < 0 || core->RestartAt(restart));
        });
    }
    switch (play->Await(deadline)) {
    case TPendingPlay::TState::Playing:
        StartedPlaying(play->PlayingSince());
        return;
    case TPendingPlay::TState::Failed:
        break;
    default:
        if (OutputAnswers()) {
            // Late only because the machine is slow: the player plays from
            // now on, resting where it is until the pipeline does.
            FPending = std::move(play);
            FPendingSince = TSteady::now();
            FMode = mpPlaying;
            return;
        }
        play->CallOff(TSteady::now());
        break;
    }
    Close(TSteady::now()); // the next Play builds anew
}

void TPlaybackPipeline::Pause(TMPModes restingMode, TDeadline deadline) {
    EndCarryOn();
    TakeOverBusNews();
    if (FPending)
        CallOffPendingPlay(deadline);
    if (FMode != mpPlaying) {
        FMode = restingMode;
        return;
    }
    const gint64 played = PlayingPositionNs(TSteady::now());
    auto core = FCore;
    if (!FWorker->Run([core] { core->ToPaused(); }, deadline)) {
        // Left where the output had got to, in the mode asked for (a pause
        // is no end of the track); the next Play goes on from there on a new
        // pipeline.
        Close(TSteady::now());
        Rest(restingMode, played);
        return;
    }
    Rest(restingMode, core->RestedAt >= played ? core->RestedAt : played);
}

void TPlaybackPipeline::Seek(int ms, TDeadline deadline) {
    if (FCarryOn && !FCarryRested && ms >= 0 && ms <= FLengthMs) {
        if (ms == 0 && FCore->Queued() == FUri) {
            TakeOver(); // this file follows itself: a repeat from 0
            return;
        }
        // This file rests there, and the one that follows plays on until
        // the caller takes it (Close, then Open of that file).
        Rest(mpStopped, gint64(ms) * GST_MSECOND);
        FCarryRested = true;
        return;
    }
    EndCarryOn();
    TakeOverBusNews();
    if (ms < 0 || ms > FLengthMs)
        return; // out of range: refused, and the refusal is not reported
    if (FDraining || FRestartOwed) {
        // After the natural end the pipeline goes there at the next Play,
        // so that a rewind drops nothing the output still plays.
        Rest(mpStopped, gint64(ms) * GST_MSECOND);
        FRestartOwed = true;
        return;
    }
    if (FPending)
        CallOffPendingPlay(deadline);
    const gint64 before = FMode == mpPlaying ? PlayingPositionNs(TSteady::now()) : FRestNs;
    if (!FCore) {
        Rest(mpStopped, gint64(ms) * GST_MSECOND); // the next Play builds there
        return;
    }
    auto core = FCore;
    auto ok = std::make_shared<bool>(false);
    const gint64 target = gint64(ms) * GST_MSECOND;
    if (!FWorker->Run([core, ok, target] { *ok = core->RestartAt(target); }, deadline)) {
        Close(TSteady::now());
        Rest(mpStopped, before);
        return;
    }
    if (!*ok)
        Close(TSteady::now()); // the next Play builds anew at the target
    Rest(mpStopped, target);
}

TMPModes TPlaybackPipeline::Mode() {
    if (FCarryRested || FAhead)
        EndCarryOn(); // nobody took the file that plays on
    TakeOverBusNews();
    return FMode;
}

int TPlaybackPipeline::Position() {
    if (FCarryRested || FAhead)
        EndCarryOn();
    TakeOverBusNews();
    return NsToMs(FMode == mpPlaying && !FPending ? PlayingPositionNs(TSteady::now()) : FRestNs);
}

#include "PlaybackPipeline.h"

#include "PipelineCore.h"
#include "PlayerTrace.h"

#include <atomic>
#include <climits>

using namespace TrackAction;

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
    Take(TTrackEvent::Open);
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
    if (FPhase.FollowerPlaysOn())
        return false; // the file that plays on is the caller's to take or drop
    // Ended, and the output plays out what it holds: a file queued now
    // would sound in it before the next Play (the decoder may still wait
    // for a follower). It is readied in a pipeline of its own.
    if (FPhase.Draining() && !uri.isEmpty())
        return false;
    if (uri.isEmpty())
        return !FCore || FCore->FollowWith(uri);
    if (!FCore || FPhase.Is(TPhase::PlayPending) || FSettling || FSourceSetup ||
        sinkDescription != FSinkDescription)
        return false;
    return FCore->FollowWith(uri);
}

bool TPlaybackPipeline::PlaysOn(const QByteArray& uri, const QByteArray& sinkDescription) const {
    if (!FCore || sinkDescription != FSinkDescription)
        return false;
    if (FPhase.Is(TPhase::Ahead))
        return FUri == uri;
    return FPhase.FollowerPlaysOn() && FCore->Queued() == uri;
}

void TPlaybackPipeline::TakeOver() {
    if (!Take(TTrackEvent::TakeOver).Does(Advance))
        return; // taken already (a file that followed itself)
    FUri = FCore->Queued();
    FSourceSetup = nullptr;
    FCore->Advance();
    FDurationMs = FCore->QueryDurationMs();
    FRestNs = 0;
    FTimedOut = false;
    FSettling = false;
}

TTrackStep TPlaybackPipeline::Take(TTrackEvent event) {
    const TTrackStep step = FPhase.Take(event);
    if (step.Illegal)
        qCDebug(PlayerTrace, "ignored: %s while %s", TTrackPhase::Name(event),
                TTrackPhase::Name(step.From));
    else if (step.To != step.From)
        qCDebug(PlayerTrace, "phase %s -> %s (%s)", TTrackPhase::Name(step.From),
                TTrackPhase::Name(step.To), TTrackPhase::Name(event));
    return step;
}

// A file that plays on after this one (or ahead of its Play) and that the
// caller has not taken is stopped: its pipeline is given up, and the next
// Play builds one anew where the file rests.
void TPlaybackPipeline::LeaveFollower(TTrackEvent event) {
    if (Take(event).Does(GiveUp))
        Close(TSteady::now());
}

bool TPlaybackPipeline::Close(TDeadline deadline) {
    Take(TTrackEvent::Close);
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

void TPlaybackPipeline::RestAt(gint64 positionNs) {
    FRestNs = qBound<gint64>(0, positionNs, gint64(FLengthMs) * GST_MSECOND);
}

int TPlaybackPipeline::OverdueEnds() {
    return OverdueEndCount.load();
}

void TPlaybackPipeline::StartedPlaying(TSteady::time_point at) {
    FStartedAt = FMovedAt = at;
    FStalledSince.reset();
    FPosition.Start(FRestNs, gint64(FLengthMs) * GST_MSECOND, at);
}

// The position while playing (see TPositionEstimate): the pipeline is asked
// only when the estimate needs it, never while the output is stalled.
gint64 TPlaybackPipeline::PlayingPositionNs(TSteady::time_point now) {
    // While the output is opened anew for a clock gone wild, its clock is
    // not read: a read that meets the old stream's release makes the
    // PulseAudio sink report the server lost ("Disconnected"), an error
    // that stopped the track.
    if (FCore && FPhase.Is(TPhase::Mending) && FCore->ClockWild.load(std::memory_order_relaxed))
        return FPosition.Reported();
    const bool stalled = FCore && Stalled(now);
    if (stalled && !FStalledSince) {
        FStalledSince = now;
    } else if (!stalled && FStalledSince) {
        if (!FPhase.Is(TPhase::Mending) &&
            now - *FStalledSince > std::chrono::milliseconds(ClockLostAfterStallMs)) {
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
            if (Take(TTrackEvent::ClockWild).Does(Mend)) {
                const gint64 at = qMax(FPosition.Reported(), FRestNs);
                FWorker->Post([c = FCore, at] { c->MendOutputAt(at); });
            }
            return FPosition.Reported();
        }
        Take(TTrackEvent::MendDone);
        FPosition.Answer(nextHeard ? -1 : pipelineNs, now);
        if (nextHeard) {
            // Heard to its end: the file that follows plays on.
            Take(TTrackEvent::NextHeard);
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
    if (FPhase.Is(TPhase::PlayPending) && !TakeOverPendingPlay())
        return;
    TPipelineCore& core = *FCore;
    if (core.ErrorPending.load(std::memory_order_relaxed) && core.ErrorPending.exchange(false)) {
        const gint64 at = FPhase.Heard() ? PlayingPositionNs(TSteady::now()) : FRestNs;
        const TTrackStep step = Take(TTrackEvent::Error);
        if (step.Does(RestWherePlayed))
            RestAt(at);
        if (step.Does(Tell))
            TellChange();
        Close(TSteady::now());
        return;
    }
    if (!FPhase.Heard()) {
        SettleEnd();
        return;
    }
    const TSteady::time_point now = TSteady::now();
    // A clock gone wild may have let the sink report its end early.
    PlayingPositionNs(now);
    if (FPhase.Is(TPhase::Mending))
        return;
    // With a file queued behind it, this one ends when that one is heard
    // (the position may reach the length a little before the last sample),
    // and the end of the stream, when it comes, is that file's. Without
    // one, the end of the stream or the position at the length must have
    // stood a moment: the sink's clock may run a few ms ahead of the last
    // samples (PipeWire's does), and a rewind right after the end would
    // drop them.
    if (core.EosPending.load(std::memory_order_relaxed) && !FPhase.Is(TPhase::FollowerHeard) &&
        core.Queued().isEmpty() && core.EosPending.exchange(false) &&
        Take(TTrackEvent::EndOfStream).From != TPhase::EndSeen)
        FEndSeenAt = now;
    bool ended =
        FPhase.Is(TPhase::EndSeen) && now - FEndSeenAt >= std::chrono::milliseconds(AtLengthMs);
    if (!ended)
        ended =
            PlayingPositionNs(now) >= gint64(FLengthMs) * GST_MSECOND &&
            (FPhase.Is(TPhase::FollowerHeard) ||
             (core.Queued().isEmpty() && now - FMovedAt >= std::chrono::milliseconds(AtLengthMs)));
    if (!ended && OverdueEnd(now)) {
        ++OverdueEndCount;
        ended = true;
        qCDebug(PlayerTrace, "the guard takes the end: %s, stalled %s",
                core.DescribeOutput().constData(), Stalled(now) ? "yes" : "no");
    }
    if (!ended)
        return;
    // With a file queued behind that is heard, it plays on for the caller
    // to take.
    const TTrackStep step =
        Take(core.Queued().isEmpty() ? TTrackEvent::End : TTrackEvent::EndIntoFollower);
    if (step.Does(RestAtEnd))
        RestAt(gint64(FLengthMs) * GST_MSECOND);
    if (step.Does(Tell))
        TellChange();
    if (step.Does(Drain)) {
        FDrainedAt = now + std::chrono::milliseconds(core.HoldsWithdrawn() ? DrainBeforeWithdrawnMs
                                                                           : DrainMs);
        // Paused by the first call after that time: one is asked for then.
        if (FNotice)
            FNotice->TellAt(FDrainedAt);
    }
}

// Halts a pipeline that has played out for DrainMs after its natural end
// (which stops its clock). A rewind meanwhile stays owed to the next Play.
void TPlaybackPipeline::SettleEnd() {
    if (!FPhase.Draining() || TSteady::now() < FDrainedAt)
        return;
    if (Take(TTrackEvent::DrainOver).Does(Halt) && FCore)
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
        Take(TTrackEvent::PlayStarted);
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
    const TTrackStep step = Take(TTrackEvent::PendingFailed);
    Close(now); // calls the play off
    if (step.Does(Tell))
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
        Take(TTrackEvent::PlayStarted);
        StartedPlaying(play->PlayingSince());
        return;
    case TPendingPlay::TState::Off:
        Take(TTrackEvent::PendingCalledOff);
        RestAt(qMax<gint64>(FRestNs, play->RestedAt()));
        return;
    default:
        Take(TTrackEvent::PendingLost);
        Close(TSteady::now());
        return;
    }
}

void TPlaybackPipeline::Play(TDeadline deadline) {
    const TTrackStep called = Take(TTrackEvent::Play);
    FPlayedOn = called.Does(PlayOn);
    if (FPlayedOn) {
        // Taken over while it played on: it plays since it was first heard.
        StartedPlaying(FNextSince);
        return;
    }
    if (called.Does(GiveUp))
        Close(TSteady::now());
    TakeOverBusNews();
    // Nothing left to play at the end; a rewind after the end goes there
    // first.
    const TTrackStep step = Take(
        FRestNs >= gint64(FLengthMs) * GST_MSECOND ? TTrackEvent::StartAtEnd : TTrackEvent::Start);
    if (!step.Does(StartPipeline | RestartPipeline))
        return; // also while a play is pending
    // A Play that fails leaves the mode as it was (paused stays paused).
    auto play = std::make_shared<TPendingPlay>();
    if (!FCore) {
        // Given up before: a new pipeline, positioned where the old one
        // rested.
        QString error;
        if (!StartBuild(&error, play))
            return;
    } else {
        const gint64 restart = step.Does(RestartPipeline) ? FRestNs : -1;
        FWorker->Post([core = FCore, play, restart] {
            PlayOnWorker(*core, *play, restart < 0 || core->RestartAt(restart));
        });
    }
    switch (play->Await(deadline)) {
    case TPendingPlay::TState::Playing:
        Take(TTrackEvent::PlayStarted);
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
            Take(TTrackEvent::PlayLate);
            return;
        }
        play->CallOff(TSteady::now());
        break;
    }
    if (Take(TTrackEvent::PlayFailed).Does(GiveUp))
        Close(TSteady::now()); // the next Play builds anew
}

void TPlaybackPipeline::Pause(TMPModes restingMode, TDeadline deadline) {
    const TTrackEvent event = restingMode == mpPaused ? TTrackEvent::Pause : TTrackEvent::Stop;
    LeaveFollower(TTrackEvent::Leave);
    TakeOverBusNews();
    if (FPhase.Is(TPhase::PlayPending))
        CallOffPendingPlay(deadline);
    const gint64 played = FPhase.Heard() ? PlayingPositionNs(TSteady::now()) : FRestNs;
    const TTrackStep step = Take(event);
    if (step.Does(GiveUp))
        Close(TSteady::now());
    if (!step.Does(PausePipeline))
        return;
    auto core = FCore;
    if (!FWorker->Run([core] { core->ToPaused(); }, deadline)) {
        // Left where the output had got to, in the mode asked for (a pause
        // is no end of the track); the next Play goes on from there on a new
        // pipeline.
        Close(TSteady::now());
        RestAt(played);
        return;
    }
    RestAt(core->RestedAt >= played ? core->RestedAt : played);
}

void TPlaybackPipeline::Seek(int ms, TDeadline deadline) {
    const bool inRange = ms >= 0 && ms <= FLengthMs;
    if (FPhase.Is(TPhase::CarryingOn) && inRange) {
        if (ms == 0 && FCore->Queued() == FUri) {
            TakeOver(); // this file follows itself: a repeat from 0
            return;
        }
        // This file rests there, and the one that follows plays on until
        // the caller takes it (Close, then Open of that file).
        if (Take(TTrackEvent::SeekCarried).Does(RestAtTarget))
            RestAt(gint64(ms) * GST_MSECOND);
        return;
    }
    LeaveFollower(TTrackEvent::Leave);
    TakeOverBusNews();
    if (!inRange)
        return; // out of range: refused, and the refusal is not reported
    if (FPhase.Is(TPhase::PlayPending))
        CallOffPendingPlay(deadline);
    const gint64 before = FPhase.Heard() ? PlayingPositionNs(TSteady::now()) : FRestNs;
    const gint64 target = gint64(ms) * GST_MSECOND;
    // After the natural end the pipeline goes there at the next Play, so
    // that a rewind drops nothing the output still plays.
    const TTrackStep step = Take(TTrackEvent::Seek);
    if (step.Does(GiveUp))
        Close(TSteady::now());
    if (step.Does(RestAtTarget) || !FCore) {
        RestAt(target); // without a pipeline, the next Play builds there
        return;
    }
    auto core = FCore;
    auto ok = std::make_shared<bool>(false);
    if (!FWorker->Run([core, ok, target] { *ok = core->RestartAt(target); }, deadline)) {
        Close(TSteady::now());
        RestAt(before);
        return;
    }
    if (!*ok)
        Close(TSteady::now()); // the next Play builds anew at the target
    RestAt(target);
}

TMPModes TPlaybackPipeline::Mode() {
    LeaveFollower(TTrackEvent::Read); // nobody took the file that plays on
    TakeOverBusNews();
    return FPhase.Mode();
}

int TPlaybackPipeline::Position() {
    LeaveFollower(TTrackEvent::Read);
    TakeOverBusNews();
    return NsToMs(FPhase.Heard() ? PlayingPositionNs(TSteady::now()) : FRestNs);
}

#include "PlaybackPipeline.h"

#include "PipelineCore.h"

#include <climits>

namespace {

int NsToMs(gint64 ns) {
    const gint64 ms = ns / GST_MSECOND;
    return ms > INT_MAX ? INT_MAX : ms < 0 ? 0 : int(ms);
}

const QString NoAnswer = QStringLiteral("Die Audioausgabe antwortet nicht");

// How far a pause reported by the pipeline may lie from the monotonic
// clock's count before it counts as a clock that jumped.
constexpr gint64 MaxPauseCorrection = 2 * GST_SECOND;

} // namespace

void InitGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

TPlaybackPipeline::TPlaybackPipeline() = default;

TPlaybackPipeline::~TPlaybackPipeline() {
    Close(DeadlineIn(CallMs));
}

bool TPlaybackPipeline::Build(TDeadline deadline, QString* error, bool seekToRest, bool play) {
    if (TPipelineWorker::Lingering(Output()) >= MaxLingering) {
        *error = NoAnswer;
        FTimedOut = true;
        return false;
    }
    FWorker = std::make_unique<TPipelineWorker>();
    auto core = std::make_shared<TPipelineCore>(FWorker.get());
    FCore = core;
    auto ok = std::make_shared<bool>(false);
    const gint64 restNs = FRestNs;
    const bool done = FWorker->Run(
        [core, ok, uri = FUri, sink = FSinkDescription, setup = FSourceSetup, seekToRest, restNs,
         play] {
            *ok = core->Build(uri, sink, setup) && (!seekToRest || core->SeekTo(restNs)) &&
                  (!play || core->ToPlaying());
        },
        deadline);
    if (done && *ok) {
        FDurationMs = core->DurationMs;
        return true;
    }
    if (!done && !seekToRest && !play && core->OutputAnswered.load() &&
        TPipelineWorker::LongestLingering(Output()) < std::chrono::milliseconds(OutputSuspectMs)) {
        // The output opened its device, and no pipeline hangs in it (one
        // would have shared its connection): the output answers, only the
        // machine is slow. The file counts as open and comes to rest on the
        // worker while the caller goes on; what follows waits for it in
        // turn, and should it fail there, the file stays stopped.
        FDurationMs = -1;
        FSettling = true;
        return true;
    }
    *error = !done ? NoAnswer : core->Error;
    FTimedOut = !done;
    Close(deadline);
    return false;
}

bool TPlaybackPipeline::Open(const QByteArray& uri, const QByteArray& sinkDescription,
                             std::function<void(GstElement*)> sourceSetup, QString* error,
                             TDeadline deadline) {
    InitGStreamer();
    Close(deadline);
    FUri = uri;
    FSinkDescription = sinkDescription;
    FSourceSetup = std::move(sourceSetup);
    FMode = mpStopped;
    FRestNs = 0;
    FDurationMs = -1;
    FTimedOut = false;
    FSettling = false;
    return Build(deadline, error, false, false);
}

bool TPlaybackPipeline::Close(TDeadline deadline) {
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

void TPlaybackPipeline::StartedPlaying() {
    FStartedAt = FCore->StartNoted - std::chrono::nanoseconds(FCore->PlayedAtStart);
    FMode = mpPlaying;
}

gint64 TPlaybackPipeline::PlayingPositionNs(TSteady::time_point now) const {
    const gint64 played = now > FStartedAt ? (now - FStartedAt).count() : 0;
    return qMin(FRestNs + played, gint64(FLengthMs) * GST_MSECOND);
}

// Takes over what the bus handler noted: an error stops the stream where it
// is and gives the pipeline up (the next Play builds a new one); the end of
// the stream while playing leaves the player stopped exactly at its length.
// An end noted while not playing stays pending: the sink has played
// everything, and resuming ends at once. A pipeline that plays on long past
// the length without reporting its end counts as ended too.
void TPlaybackPipeline::TakeOverBusNews() {
    if (!FCore)
        return;
    TPipelineCore& core = *FCore;
    if (core.ErrorPending.load(std::memory_order_relaxed) && core.ErrorPending.exchange(false)) {
        if (FMode == mpPlaying)
            Rest(mpStopped, PlayingPositionNs(TSteady::now()));
        Close(TSteady::now());
        return;
    }
    if (FMode != mpPlaying)
        return;
    if (core.EosPending.load(std::memory_order_relaxed) && core.EosPending.exchange(false)) {
        Rest(mpStopped, gint64(FLengthMs) * GST_MSECOND);
        FWorker->Post([c = FCore] { c->Halt(); }); // stops the clock
        return;
    }
    const TSteady::time_point now = TSteady::now();
    if (now - FStartedAt > std::chrono::nanoseconds(gint64(FLengthMs) * GST_MSECOND - FRestNs) +
                               std::chrono::milliseconds(OverdueEndMs)) {
        Rest(mpStopped, gint64(FLengthMs) * GST_MSECOND);
        FWorker->Post([c = FCore] { c->Halt(); });
    }
}

void TPlaybackPipeline::Play(TDeadline deadline) {
    TakeOverBusNews();
    if (FMode == mpPlaying)
        return;
    FMode = mpStopped;
    if (FRestNs >= gint64(FLengthMs) * GST_MSECOND)
        return; // at the end already: nothing left to play
    if (!FCore) {
        // Given up before: a new pipeline, positioned where the old one
        // rested.
        QString error;
        if (Build(deadline, &error, FRestNs > 0, true))
            StartedPlaying();
        return;
    }
    auto core = FCore;
    auto ok = std::make_shared<bool>(false);
    if (!FWorker->Run([core, ok] { *ok = core->ToPlaying(); }, deadline)) {
        Close(TSteady::now());
        return;
    }
    if (*ok)
        StartedPlaying();
    else
        Close(TSteady::now()); // the next Play builds anew
}

void TPlaybackPipeline::Pause(TMPModes restingMode, TDeadline deadline) {
    TakeOverBusNews();
    if (FMode != mpPlaying) {
        FMode = restingMode;
        return;
    }
    const gint64 estimate = PlayingPositionNs(TSteady::now());
    auto core = FCore;
    if (!FWorker->Run([core] { core->ToPaused(); }, deadline)) {
        // Left where it was; the next Play starts from there on a new pipeline.
        Close(TSteady::now());
        Rest(mpStopped, estimate);
        return;
    }
    gint64 position = estimate;
    if (core->Played >= 0 && qAbs(FRestNs + core->Played - estimate) < MaxPauseCorrection)
        position = FRestNs + core->Played;
    Rest(restingMode, position);
}

void TPlaybackPipeline::Seek(int ms, TDeadline deadline) {
    TakeOverBusNews();
    if (ms < 0 || ms > FLengthMs)
        return; // out of range: refused, and the refusal is not reported
    const gint64 before = FMode == mpPlaying ? PlayingPositionNs(TSteady::now()) : FRestNs;
    if (!FCore) {
        Rest(mpStopped, gint64(ms) * GST_MSECOND); // the next Play builds there
        return;
    }
    auto core = FCore;
    auto ok = std::make_shared<bool>(false);
    const bool wasPlaying = FMode == mpPlaying;
    const gint64 target = gint64(ms) * GST_MSECOND;
    if (!FWorker->Run(
            [core, ok, wasPlaying, target] {
                *ok = (!wasPlaying || core->ToPaused()) && core->SeekTo(target);
            },
            deadline)) {
        Close(TSteady::now());
        Rest(mpStopped, before);
        return;
    }
    if (!*ok)
        Close(TSteady::now()); // the next Play builds anew at the target
    Rest(mpStopped, target);
}

TMPModes TPlaybackPipeline::Mode() {
    TakeOverBusNews();
    return FMode;
}

int TPlaybackPipeline::Position() {
    TakeOverBusNews();
    return NsToMs(FMode == mpPlaying ? PlayingPositionNs(TSteady::now()) : FRestNs);
}

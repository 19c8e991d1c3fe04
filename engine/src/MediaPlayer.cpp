#include "MediaPlayer.h"

#include "ChangeNotice.h"
#include "Exceptions.h"
#include "FileSource.h"
#include "GstWarmUp.h"
#include "MediaErrors.h"
#include "LongWork.h"
#include "MediaPlan.h"
#include "MidiPreload.h"
#include "MidiSynth.h"
#include "PlaybackPipeline.h"
#include "PlayerTrace.h"

#include <cmath>
#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// How long Open waits for the old file to close before it leaves that to
// the old file's own thread.
constexpr int CloseInOpenMs = 300;

[[noreturn]] void Refuse(const QString& text) {
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unbekannter Fehlercode") : text);
}

} // namespace

void TMediaPlayer::WarmUp() {
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    // What every file's first open needs; behind the windows' own work.
    std::thread([] {
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10);
        WarmUpGStreamer();
    }).detach(); // owns nothing: what it readies is the process's
}

void TMediaPlayer::WarmUpMidi() {
    PreloadMidiSynth();
}

TMediaPlayer::TMediaPlayer() : FNotice(std::make_shared<TChangeNotice>()) {}

void TMediaPlayer::SetOnChange(std::function<void()> callback) {
    FNotice->Set(std::move(callback));
}

void TMediaPlayer::NoAnswerInTime() {
    FOpenTimedOut = true;
    throw EMediaOutputTimeout(QStringLiteral("Die Audioausgabe hat nicht rechtzeitig geantwortet"));
}

TMediaPlayer::~TMediaPlayer() {
    // Pipelines still closing on their workers tell nobody.
    FNotice->Set(nullptr);
    DropPrepared();
    Close();
    DropCarried();
}

void TMediaPlayer::DropPrepared() {
    FPreparedFollows = false;
    FPreparedName.clear();
    if (!FPrepared)
        return;
    FPrepared->Close(DeadlineIn(0)); // freed on its worker
    FPrepared.reset();
}

void TMediaPlayer::DropCarried() const {
    if (!FCarried)
        return;
    FCarried->Close(DeadlineIn(0)); // freed on its worker
    FCarried.reset();
}

void TMediaPlayer::Prepare(const QByteArray& path) {
    const TTracedCall traced("Prepare", path);
    DropCarried();
    if (!path.isEmpty() && path == FPreparedName) {
        // Asked again (a repeat asks at every round): it follows in the open
        // file's pipeline where that can be now, or still can; else the
        // pipeline built for it stays ready.
        if (FPipeline && FPipeline->FollowWith(FPreparedUri, AudioSink)) {
            FPreparedFollows = true;
            return;
        }
        if (FPrepared)
            return;
    }
    if (FPipeline)
        FPipeline->FollowWith(QByteArray(), AudioSink); // withdrawn unless it follows again
    DropPrepared();
    if (path.isEmpty())
        return;
    const TMediaFileReader file(path);
    TLongWork now;
    TMediaPlan plan = PlanMedia(file, path, TPlanPurpose::Playback, now);
    if (plan.Refused)
        return;
    RegisterFileSources();
    if (plan.Kind == TMediaKind::Midi) {
        // The song's source takes the synthesiser as it starts, without
        // waiting: it follows only once the sound font is loaded.
        QString error;
        if (!MidiSynth(DeadlineIn(0), &error))
            return;
    }
    FPreparedName = path;
    FPreparedUri = plan.Uri;
    FPreparedSink = AudioSink;
    FPreparedHeaderLength = plan.HeaderLength;
    if (FPipeline && FPipeline->FollowWith(plan.Uri, AudioSink)) {
        FPreparedFollows = true;
        qCDebug(PlayerTrace, "it follows in the open file's pipeline");
        return;
    }
    if (plan.Kind == TMediaKind::Midi || plan.Kind == TMediaKind::CdAudio) {
        // No pipeline of their own ahead of time: it would take the
        // synthesiser from the song that plays, or spin up the drive.
        FPreparedName.clear();
        return;
    }
    FPrepared = std::make_unique<TPlaybackPipeline>();
    FPrepared->SetVolume(FVolume);
    FPrepared->SetNotice(FNotice);
    FPrepared->Prepare(plan.Uri, AudioSink, nullptr);
}

void TMediaPlayer::Open() {
    const TTracedCall traced("Open", FileName);
    // The whole call, the old file's closing included, ends by this time.
    const TDeadline deadline = DeadlineIn(TPlaybackPipeline::CallMs);
    CloseBy(DeadlineIn(CloseInOpenMs));
    FOpenTimedOut = false;
    FOpenedPrepared = false;

    const TMediaFileReader file(FileName);
    TLongWork now;
    TMediaPlan plan = PlanMedia(file, FileName, TPlanPurpose::Playback, now);
    if (plan.Refused)
        Refuse(plan.Refusal);
    RegisterFileSources(); // the element that plays MIDI songs and some wave files

    if (plan.Kind == TMediaKind::Midi && !FSynth) {
        // Loaded ahead of time, as a rule; the output gets what is left of
        // the call. The song's source takes it as it starts.
        QString error;
        FSynth = MidiSynth(deadline, &error);
        if (!FSynth) {
            if (!error.isEmpty())
                Refuse(error);
            NoAnswerInTime();
        }
    }

    std::unique_ptr<TPlaybackPipeline> pipeline;
    QString error;
    const bool carried = FCarried && FCarried->PlaysOn(plan.Uri, AudioSink);
    const bool prepared = !carried && FPrepared && FPreparedName == FileName &&
                          FPreparedUri == plan.Uri && FPreparedSink == AudioSink &&
                          FPreparedHeaderLength == plan.HeaderLength;
    qCDebug(PlayerTrace, "the pipeline: %s",
            carried ? "carried on" : prepared ? "prepared" : "built now");
    if (carried) {
        // Already sounding since the file before ended: taken as it is.
        pipeline = std::move(FCarried);
        pipeline->TakeOver();
        DropPrepared();
    } else if (prepared) {
        DropCarried();
        pipeline = std::move(FPrepared);
        FPreparedName.clear();
        if (!pipeline->OpenPrepared(&error, deadline)) {
            if (pipeline->TimedOut())
                NoAnswerInTime();
            Refuse(error);
        }
    } else {
        DropCarried();
        DropPrepared();
        pipeline = std::make_unique<TPlaybackPipeline>();
        pipeline->SetVolume(FVolume);
        pipeline->SetNotice(FNotice);
        if (!pipeline->Open(plan.Uri, AudioSink, nullptr, &error, deadline)) {
            if (pipeline->TimedOut())
                NoAnswerInTime();
            Refuse(error);
        }
    }
    const int length = PlayedLength(plan, pipeline->DurationMs(), &error);
    if (length < 0) {
        // Closed within this call's second. A pipeline that was still
        // coming to rest could not tell its length yet: that says nothing
        // about the file.
        const bool settling = pipeline->Settling();
        pipeline->Close(deadline);
        if (settling)
            NoAnswerInTime();
        Refuse(error);
    }
    FLength = length;
    pipeline->SetLength(FLength);
    FPipeline = std::move(pipeline);
    FOpenedPrepared = prepared || carried;
}

void TMediaPlayer::Close() {
    const TTracedCall traced("Close");
    CloseBy(DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::CloseBy(TDeadline deadline) {
    if (!FPipeline)
        return;
    if (FPreparedFollows && FPipeline->PlaysOn(FPreparedUri, FPreparedSink)) {
        // Its file has ended and the one that follows plays on in it: kept
        // for the Open of that file.
        DropCarried();
        FCarried = std::move(FPipeline);
        qCDebug(PlayerTrace, "kept: the file that follows plays on in it");
        return;
    }
    // A pipeline that is not closed by then is closed later on its own
    // thread; its feed of the synthesiser ends with the next song.
    FPipeline->Close(deadline);
    FPipeline.reset();
}

void TMediaPlayer::CheckOpen() const {
    DropCarried();
    if (!FPipeline)
        throw EMCIDeviceError(QStringLiteral("Kein MCI-Gerät geöffnet"));
}

void TMediaPlayer::Play() {
    const TTracedCall traced("Play");
    CheckOpen();
    FPipeline->Play(DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::PauseOnly() {
    const TTracedCall traced("PauseOnly");
    CheckOpen();
    FPipeline->Pause(mpPaused, DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::Stop() {
    const TTracedCall traced("Stop");
    CheckOpen();
    FPipeline->Pause(mpStopped, DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::SetPosition(int ms) {
    const TTracedCall traced("SetPosition", QByteArray::number(ms));
    CheckOpen();
    FPipeline->Seek(ms, DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::SetVolume(double volume) {
    if (std::isnan(volume))
        return;
    FVolume = qBound(0.0, volume, 1.0);
    for (TPlaybackPipeline* pipeline : {FPipeline.get(), FPrepared.get(), FCarried.get()})
        if (pipeline)
            pipeline->SetVolume(FVolume);
}

bool TMediaPlayer::PlayedOnWithoutGap() const {
    return FPipeline && FPipeline->PlayedOn();
}

int TMediaPlayer::Length() const {
    CheckOpen();
    return FLength;
}

int TMediaPlayer::Position() const {
    DropCarried();
    return FPipeline ? FPipeline->Position() : 0;
}

TMPModes TMediaPlayer::Mode() const {
    DropCarried();
    const TMPModes mode = FPipeline ? FPipeline->Mode() : mpNotReady;
    if (mode != FTracedMode) {
        // Told as the caller sees it: a change that no call made shows here.
        qCDebug(PlayerTrace, "mode %d -> %d", FTracedMode, mode);
        FTracedMode = mode;
    }
    return mode;
}

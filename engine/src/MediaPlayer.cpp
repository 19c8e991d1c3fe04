#include "MediaPlayer.h"

#include "Exceptions.h"
#include "LongWork.h"
#include "MediaPlan.h"
#include "MidiSource.h"
#include "MidiSynth.h"
#include "PlaybackPipeline.h"

namespace {

// How long Open waits for the old file to close before it leaves that to
// the old file's own thread.
constexpr int CloseInOpenMs = 300;

[[noreturn]] void Refuse(const QString& text) {
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unbekannter Fehlercode") : text);
}

} // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    DropPrepared();
    Close();
}

void TMediaPlayer::DropPrepared() {
    if (!FPrepared)
        return;
    FPrepared->Close(DeadlineIn(0)); // freed on its worker
    FPrepared.reset();
    FPreparedName.clear();
}

void TMediaPlayer::Prepare(const QByteArray& path) {
    if (FPrepared && FPreparedName == path)
        return;
    DropPrepared();
    const TMediaFileReader file(path);
    TLongWork now;
    const TMediaPlan plan = PlanMedia(file, path, TPlanPurpose::Playback, now);
    if (plan.Refused || plan.Kind == TMediaKind::Midi || plan.Kind == TMediaKind::CdAudio)
        return;
    FPrepared = std::make_unique<TPlaybackPipeline>();
    FPrepared->Prepare(plan.Uri, AudioSink);
    FPreparedName = path;
    FPreparedUri = plan.Uri;
    FPreparedSink = AudioSink;
    FPreparedHeaderLength = plan.HeaderLength;
}

void TMediaPlayer::Open() {
    // The whole call, the old file's closing included, ends by this time.
    TDeadline deadline = DeadlineIn(TPlaybackPipeline::CallMs);
    CloseBy(DeadlineIn(CloseInOpenMs));

    const TMediaFileReader file(FileName);
    TLongWork now;
    TMediaPlan plan = PlanMedia(file, FileName, TPlanPurpose::Playback, now);
    if (plan.Refused)
        Refuse(plan.Refusal);

    std::function<void(GstElement*)> sourceSetup = std::move(plan.SourceSetup);
    if (plan.Kind == TMediaKind::Midi) {
        if (!FSynth) {
            auto synth = std::make_shared<TMidiSynth>();
            QString error;
            if (!synth->Start(&error))
                Refuse(error);
            FSynth = std::move(synth);
            // Loading the sound font (once per player) is work of our own;
            // the output gets its full time after it.
            deadline = DeadlineIn(TPlaybackPipeline::CallMs);
        }
        FSynth->SetSong(plan.Song.Timed, plan.Song.LengthMs);
        std::shared_ptr<TMidiSynth> synth = FSynth;
        sourceSetup = [synth](GstElement* source) { AttachMidiSynth(source, synth.get()); };
    }

    std::unique_ptr<TPlaybackPipeline> pipeline;
    QString error;
    if (FPrepared && FPreparedName == FileName && FPreparedUri == plan.Uri &&
        FPreparedSink == AudioSink && FPreparedHeaderLength == plan.HeaderLength && !sourceSetup) {
        pipeline = std::move(FPrepared);
        FPreparedName.clear();
        if (!pipeline->OpenPrepared(&error, deadline))
            Refuse(error);
    } else {
        DropPrepared();
        pipeline = std::make_unique<TPlaybackPipeline>();
        if (!pipeline->Open(plan.Uri, AudioSink, std::move(sourceSetup), &error, deadline))
            Refuse(error);
    }
    const int length = PlayedLength(plan, pipeline->DurationMs(), &error);
    if (length < 0)
        Refuse(error);
    FLength = length;
    pipeline->SetLength(FLength);
    FPipeline = std::move(pipeline);
}

void TMediaPlayer::Close() {
    CloseBy(DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::CloseBy(TDeadline deadline) {
    if (!FPipeline)
        return;
    // A pipeline that is not closed by then is closed later on its own
    // thread; it keeps its synthesiser, and the next MIDI file gets one of
    // its own.
    if (!FPipeline->Close(deadline))
        FSynth.reset();
    FPipeline.reset();
}

void TMediaPlayer::CheckOpen() const {
    if (!FPipeline)
        throw EMCIDeviceError(QStringLiteral("Kein MCI-Gerät geöffnet"));
}

void TMediaPlayer::Play() {
    CheckOpen();
    FPipeline->Play(DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::PauseOnly() {
    CheckOpen();
    FPipeline->Pause(mpPaused, DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::Stop() {
    CheckOpen();
    FPipeline->Pause(mpStopped, DeadlineIn(TPlaybackPipeline::CallMs));
}

void TMediaPlayer::SetPosition(int ms) {
    CheckOpen();
    FPipeline->Seek(ms, DeadlineIn(TPlaybackPipeline::CallMs));
}

int TMediaPlayer::Length() const {
    CheckOpen();
    return FLength;
}

int TMediaPlayer::Position() const {
    return FPipeline ? FPipeline->Position() : 0;
}

TMPModes TMediaPlayer::Mode() const {
    return FPipeline ? FPipeline->Mode() : mpNotReady;
}

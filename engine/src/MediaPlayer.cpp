#include "MediaPlayer.h"

#include "Exceptions.h"
#include "LongWork.h"
#include "MediaPlan.h"
#include "MidiSource.h"
#include "MidiSynth.h"
#include "PlaybackPipeline.h"

namespace {

[[noreturn]] void Refuse(const QString& text) {
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unbekannter Fehlercode") : text);
}

} // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open() {
    Close();

    const TMediaFileReader file(FileName);
    TLongWork now;
    TMediaPlan plan = PlanMedia(file, FileName, TPlanPurpose::Playback, now);
    if (plan.Refused)
        Refuse(plan.Refusal);

    std::function<void(GstElement*)> sourceSetup;
    if (plan.Kind == TMediaKind::Midi) {
        if (!FSynth) {
            auto synth = std::make_unique<TMidiSynth>();
            QString error;
            if (!synth->Start(&error))
                Refuse(error);
            FSynth = std::move(synth);
        }
        FSynth->SetSong(plan.Song.Timed, plan.Song.LengthMs);
        TMidiSynth* synth = FSynth.get();
        sourceSetup = [synth](GstElement* source) { AttachMidiSynth(source, synth); };
    }

    auto pipeline = std::make_unique<TPlaybackPipeline>();
    QString error;
    if (!pipeline->Open(plan.Uri, AudioSink, std::move(sourceSetup), &error))
        Refuse(error);
    const int length = PlayedLength(plan, pipeline->DurationMs(), &error);
    if (length < 0)
        Refuse(error);
    FLength = length;
    pipeline->SetLength(FLength);
    FPipeline = std::move(pipeline);
}

void TMediaPlayer::Close() {
    FPipeline.reset();
}

void TMediaPlayer::CheckOpen() const {
    if (!FPipeline)
        throw EMCIDeviceError(QStringLiteral("Kein MCI-Gerät geöffnet"));
}

void TMediaPlayer::Play() {
    CheckOpen();
    FPipeline->Play();
}

void TMediaPlayer::PauseOnly() {
    CheckOpen();
    FPipeline->Pause(mpPaused);
}

void TMediaPlayer::Stop() {
    CheckOpen();
    FPipeline->Pause(mpStopped);
}

void TMediaPlayer::SetPosition(int ms) {
    CheckOpen();
    FPipeline->Seek(ms);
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

#include "MediaPlayer.h"

#include "CdaFile.h"
#include "Exceptions.h"
#include "MediaFile.h"
#include "MidiFile.h"
#include "MidiSource.h"
#include "MidiSynth.h"
#include "Mp3File.h"
#include "PlaybackPipeline.h"
#include "WavFile.h"

namespace {

constexpr qint64 MaxMidiFileSize = 64 * 1024 * 1024;

// How long Open waits for the old file to close before it leaves that to
// the old file's own thread.
constexpr int CloseInOpenMs = 300;

[[noreturn]] void Refuse(const QString& text) {
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unbekannter Fehlercode") : text);
}

} // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open() {
    // The whole call, the old file's closing included, ends by this time.
    TDeadline deadline = DeadlineIn(TPlaybackPipeline::CallMs);
    CloseBy(DeadlineIn(CloseInOpenMs));

    const TMediaFileReader file(FileName);
    if (!file.IsOpen())
        Refuse(file.Error());
    if (file.Size() == 0)
        Refuse(QStringLiteral("Die Datei ist leer"));

    QByteArray uri;
    std::function<void(GstElement*)> sourceSetup;
    int length = -1;
    const TMediaKind kind = DetectMediaKind(file.ReadAt(0, 12));
    switch (kind) {
    case TMediaKind::CdAudio: {
        TCdaTrack track;
        if (!ParseCdaFile(file.ReadAt(0, 44), &track))
            Refuse(QStringLiteral("Ungültige CD-Titeldatei"));
        uri = "cdda://" + QByteArray::number(track.Track);
        length = track.LengthMs();
        break;
    }
    case TMediaKind::Midi: {
        TMidiSong song;
        if (!ParseMidiFile(file.ReadAll(MaxMidiFileSize), &song, true))
            Refuse(QStringLiteral("Ungültige MIDI-Datei"));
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
        FSynth->SetSong(song.Timed, song.LengthMs);
        std::shared_ptr<TMidiSynth> synth = FSynth;
        uri = "appsrc://";
        sourceSetup = [synth](GstElement* source) { AttachMidiSynth(source, synth.get()); };
        length = song.LengthMs;
        break;
    }
    case TMediaKind::Wave:
    case TMediaKind::Other: {
        InitGStreamer();
        gchar* fileUri = gst_filename_to_uri(FileName.constData(), nullptr);
        if (!fileUri)
            Refuse(QString());
        uri = fileUri;
        g_free(fileUri);
        break;
    }
    }

    auto pipeline = std::make_unique<TPlaybackPipeline>();
    QString error;
    if (!pipeline->Open(uri, AudioSink, std::move(sourceSetup), &error, deadline))
        Refuse(error);

    if (kind == TMediaKind::Wave) {
        length = pipeline->DurationMs();
        if (length < 0)
            length = ReadWaveLength(file);
    } else if (kind == TMediaKind::Other) {
        // The frame headers are exact where GStreamer has no duration yet at
        // rest (MP3 without a Xing header) or only an estimate.
        length = ReadMpegLength(file);
        if (length < 0)
            length = pipeline->DurationMs();
    }
    // A file without samples (a wave file without a data chunk or with an
    // empty one) is damaged, even though GStreamer's parser takes it.
    if ((length == 0 && kind == TMediaKind::Other) || (length <= 0 && kind == TMediaKind::Wave))
        Refuse(QStringLiteral("Die Datei enthält keine Audiodaten"));
    FLength = qMax(length, 0);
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

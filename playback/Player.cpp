// The program's own operations on the player: opening a file (with its size
// and length for the list), playing it, pausing and stopping.

#include "Application.h"
#include "FileExt.h"
#include "MediaErrors.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "Unit1.h"

namespace {

const QString Sonello = QStringLiteral("Sonello");

// When the audio output did not answer in time the file may well be fine
// (a busy machine, a sound server that hangs): the boxes say so instead of
// calling it damaged.
const QString OutputLate = QStringLiteral(
    "Die Audioausgabe hat nicht rechtzeitig geantwortet. Die Datei ist vermutlich in Ordnung; "
    "bitte versuchen Sie es gleich noch einmal.");

} // namespace

void TForm1::OpenFile(const QByteArray& path) {
    try {
        MediaPlayer->Close();
        CurrentFile->FileName = path;
        CurrentFile->Size = ProbeFileSize(path);
        CurrentFile->Length = ProbeMediaLength(path);
        MediaPlayer->FileName = path;
        MediaPlayer->Open();
        CurLength = MediaPlayer->Length();
        CurPosition = 0;
        // A probe that could not try in time (a busy machine) left the
        // length unknown; the player has just measured it.
        if (CurrentFile->Length == -1)
            CurrentFile->Length = CurLength;
        // The file's name without folder and extension names the window.
        QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const qsizetype dot = name.lastIndexOf('.');
        if (dot >= 0)
            name.truncate(dot);
        SetCaption(FileNameText(name) + QStringLiteral(" - ") + Sonello);
    } catch (const EMediaOutputTimeout&) {
        Application::MessageBox(OutputLate, QStringLiteral("Fehler beim Öffnen der Datei"),
                                QMessageBox::Critical);
    } catch (...) {
        Application::MessageBox(
            QStringLiteral("Die Datei konnte nicht geöffnet werden. Die Datei ist beschädigt, "
                           "oder der Player unterstützt das Dateiformat nicht."),
            QStringLiteral("Fehler beim Öffnen der Datei"), QMessageBox::Critical);
    }
}

void TForm1::StartPlayback() {
    try {
        MediaPlayer->Play();
        UserStopped = false;
        ReadyNext();
    } catch (...) {
        if (MediaPlayer->OpenTimedOut()) {
            Application::MessageBox(OutputLate, QStringLiteral("Fehler beim Wiedergeben der Datei"),
                                    QMessageBox::Critical);
            return;
        }
        Application::MessageBox(
            QStringLiteral("Die Datei konnte nicht wiedergegeben werden. Die Datei ist beschädigt, "
                           "oder der Player unterstützt das Dateiformat nicht."),
            QStringLiteral("Fehler beim Wiedergeben der Datei"), QMessageBox::Critical);
    }
}

// What the end of the playing track will open is known when it starts (and
// again when the play mode changes): the player readies that file while
// this one plays, so that it follows without a gap. In the random mode the
// pick is drawn now and kept for the end. A repeat readies the open file
// itself; a mode that stops at the end readies nothing.
void TForm1::ReadyNext() {
    FNextRandom = -1;
    if (!PlayModeRepeatBtn->isHidden()) {
        MediaPlayer->Prepare(MediaPlayer->FileName);
        return;
    }
    if (!PlayQueue || PlayQueue->isEmpty()) {
        MediaPlayer->Prepare(QByteArray());
        return;
    }
    int next;
    if (!PlayModeDefaultBtn->isHidden() || !PlayModeRepeatAllBtn->isHidden()) {
        next = (QueueIndex + 1) % int(PlayQueue->size());
    } else if (RandomMode()) {
        next = RandomOther(QueueIndex);
        FNextRandom = next;
        FRandomFrom = QueueIndex;
    } else {
        MediaPlayer->Prepare(QByteArray());
        return;
    }
    MediaPlayer->Prepare(PlayQueue->at(next));
}

void TForm1::PauseBtnClick(QObject*) {
    MediaPlayer->PauseOnly();
}

void TForm1::StopBtnClick(QObject*) {
    MediaPlayer->Stop();
    MediaPlayer->SetPosition(0);
    RefreshIcons = true;
    UserStopped = true;
    SetCaption(Sonello);
}

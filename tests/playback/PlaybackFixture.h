#pragma once
// A revealed main window with a folder of its own for short wave files, the
// folder's entries in the file list, and a few helpers for driving the
// playback handlers the way the window does.

#include "TreeFixture.h"
#include "MediaFixture.h"
#include "Timer.h"

#include <QAction>
#include <QTimer>

class TPlaybackFixture : public TFormFixture {
public:
    TPlaybackFixture() : Folder(QFile::encodeName(FDir.path()) + '/') {
        // Names that are not UTF-8 are beyond QDir: the folder goes by bytes.
        FDir.setAutoRemove(false);
        // Tests tick by hand unless they want the poll to run by itself.
        Form->Timer->SetEnabled(false);
    }
    ~TPlaybackFixture() { RemoveTree(Folder); }

    // ms of 8 kHz mono 8-bit sound: eight bytes a millisecond.
    QByteArray Wave(const QByteArray& name, int ms) {
        Fixtures::TWave wave;
        wave.Rate = 8000;
        wave.Channels = 1;
        wave.Bits = 8;
        wave.Frames = qint64(ms) * 8;
        Fixtures::WriteFile(Folder + name, Fixtures::WaveBytes(wave));
        return Folder + name;
    }

    // The same format, but only the header is written: the samples are a
    // hole in the file, so an hour of sound takes no room and no time.
    QByteArray LongWave(const QByteArray& name, qint64 ms) {
        Fixtures::TWave wave;
        wave.Rate = 8000;
        wave.Channels = 1;
        wave.Bits = 8;
        const QByteArray path = Folder + name;
        if (!Fixtures::WriteLongWave(path, wave, ms))
            qWarning("cannot write %s", path.constData());
        return path;
    }

    // A file with an audio name that no player takes.
    QByteArray Junk(const QByteArray& name, const QByteArray& bytes = "kein Klang") {
        Fixtures::WriteFile(Folder + name, bytes);
        return Folder + name;
    }

    // Selects a drive node for the folder: the list shows its audio files
    // (sorted by name) and the loader has filled in sizes and lengths.
    void ListFolder() { Form->TreeView->setCurrentItem(AddDrive(*this, Folder, DRIVE_FIXED)); }

    TListItem* Entry(int index) const { return Form->FileView->Item(index); }

    // Makes the entry the only selected one; -1 selects nothing.
    void Select(int index) {
        Form->FileView->clearSelection();
        if (index >= 0)
            Entry(index)->setSelected(true);
    }

    // Sizes the window so that the position bar's button has usable room u
    // (the bar's width less the button's and the frame's).
    void SetUsableWidth(int u) { SetClientSize(u + 13 + 4 + 144 + 10, DesignedClientHeight); }
    int UsableWidth() const { return Form->TrackBar->Width() - Form->TrackButton->Width() - 4; }

    // One poll, as the timer runs it.
    void Tick() {
        Guarded([this] { Form->TimerTimer(Form->Timer); });
    }

    // The handlers as the buttons and the list run them: whatever escapes
    // ends in the default error box.
    void DblClick() { Form->FileView->OnDblClick(); }
    void Play() {
        Guarded([this] { Form->PlayBtnClick(Form->PlayBtn); });
    }
    void Next() {
        Guarded([this] { Form->NextBtnClick(Form->NextBtn); });
    }
    void Previous() {
        Guarded([this] { Form->PreviousBtnClick(Form->PreviousBtn); });
    }

    // Opens and plays a file directly, as the end of a track does.
    void OpenAndPlay(const QByteArray& path) {
        Form->OpenFile(path);
        Form->StartPlayback();
    }

    TMPModes Mode() const { return Form->MediaPlayer->Mode(); }
    int Position() const { return Form->MediaPlayer->Position(); }

    QStringList BoxTexts() const {
        QStringList texts;
        for (const TRecordedBox& box : Boxes)
            texts << box.Text;
        return texts;
    }

private:
    QTemporaryDir FDir; // before Folder

public:
    const QByteArray Folder;
};

// The boxes that OpenFile and StartPlayback show.
inline const QString OpenErrorText =
    QStringLiteral("Die Datei konnte nicht geöffnet werden. Die Datei ist beschädigt, oder der "
                   "Player unterstützt das Dateiformat nicht.");
inline const QString OpenErrorCaption = QStringLiteral("Fehler beim Öffnen der Datei");
inline const QString PlayErrorText =
    QStringLiteral("Die Datei konnte nicht wiedergegeben werden. Die Datei ist beschädigt, oder "
                   "der Player unterstützt das Dateiformat nicht.");
inline const QString PlayErrorCaption = QStringLiteral("Fehler beim Wiedergeben der Datei");
inline const QString NotOpenText = QStringLiteral("Kein MCI-Gerät geöffnet.");

// The position bar: a press puts the button under the pointer (pausing a
// playing file and stopping the poll), a drag moves it, the release seeks
// to the place it marks and plays on.

#include "MediaPlayer.h"
#include "Timer.h"
#include "Unit1.h"

#include <QGuiApplication>

// The room the button has inside the bar's sunken edge.
int TForm1::UsableTrackWidth() const {
    return TrackBar->Width() - TrackButton->Width() - 4;
}

void TForm1::PlaceTrackButton(int left) {
    if (left < 0)
        left = 0;
    else if (left > UsableTrackWidth())
        left = UsableTrackWidth();
    TrackButton->SetLeft(left);
}

void TForm1::BeginSeek() {
    Timer->SetEnabled(false);
    ResumeAfterSeek = false;
    if (MediaPlayer->Mode() == mpPlaying) {
        MediaPlayer->PauseOnly();
        ResumeAfterSeek = true;
    }
}

void TForm1::EndSeek() {
    const TMPModes mode = MediaPlayer->Mode();
    const bool seek = mode == mpStopped || mode == mpPaused;
    if (seek)
        MediaPlayer->SetPosition(CurPosition);
    Timer->SetEnabled(true);
    if (ResumeAfterSeek)
        MediaPlayer->Play();
    if (seek && OnSeeked)
        OnSeeked();
}

void TForm1::TrackBarMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    BeginSeek();
    PlaceTrackButton(X - TrackButton->Width() / 2);
    DragStartLeft = TrackButton->Left();
    DragAnchorX = X;
}

void TForm1::TrackBarMouseMove(QObject*, Qt::KeyboardModifiers, int X, int) {
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    PlaceTrackButton(DragStartLeft + (X - DragAnchorX));
}

// Any button's release ends the press, whichever button made it, so the
// poll always runs again.
void TForm1::TrackBarMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    const int usable = UsableTrackWidth();
    if (usable > 0)
        CurPosition = int(qint64(TrackButton->Left()) * CurLength / usable);
    EndSeek();
}

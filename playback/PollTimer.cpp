// The 1 ms poll: keeps buttons, menu items, the position bar and the time
// in step with the player, marks the playing entry when asked to, and at the
// natural end of a track lets the play mode choose what follows.

#include "FileExt.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QAction>

namespace {

// Most ticks find every control as the last one left it. Qt's setters do
// compare before they change, but only after work of their own (show()
// asks the platform for a default window state on every call), which a
// thousand ticks a second add up; these test the state first.
void Enable(QWidget* control, bool enabled) {
    if (control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

void Enable(QAction* item, bool enabled) {
    if (item->isEnabled() != enabled)
        item->setEnabled(enabled);
}

void Show(QWidget* control, bool shown) {
    if (control->isHidden() == shown)
        control->setVisible(shown);
}

} // namespace

void TForm1::TimerTimer(QObject*) {
    // 1. What the player is doing, read once for the whole tick (the player
    // answers from state of its own, without asking the audio output).
    const TMPModes mode = MediaPlayer->Mode();
    const int position = MediaPlayer->Position();
    const bool active = mode == mpStopped || mode == mpPlaying || mode == mpPaused;
    const bool several = PlayQueue && PlayQueue->size() > 1;

    // 2. The buttons.
    Enable(PlayBtn, active || FileView->HasSelection());
    Enable(PauseBtn, active);
    Enable(StopBtn, mode == mpPlaying || mode == mpPaused);
    Enable(NextBtn, several);
    Enable(PreviousBtn, several);

    // 3. Play and pause share one place; the one to show first, so that the
    // place is never empty.
    const bool playing = mode == mpPlaying;
    Show(playing ? PauseBtn : PlayBtn, true);
    Show(playing ? PlayBtn : PauseBtn, false);

    // 4. The position and the bar's button.
    CurPosition = position;
    if (CurLength > 0)
        TrackButton->SetLeft(int(qint64(UsableTrackWidth()) * CurPosition / CurLength));

    // 5. The elapsed time, written only when its whole seconds change.
    if (active) {
        if (position / 1000 != FShownSeconds) {
            TimeLbl->SetCaption(TimeToText(position));
            FShownSeconds = position / 1000;
        }
    }

    // 6. The menu items follow the buttons.
    Enable(PlayItem, PlayBtn->isEnabled() && !PlayBtn->isHidden());
    Enable(PauseItem, PauseBtn->isEnabled() && !PauseBtn->isHidden());
    Enable(StopItem, StopBtn->isEnabled());
    Enable(NextItem, NextBtn->isEnabled());
    Enable(PreviousItem, PreviousBtn->isEnabled());

    // 7. The playing entry's icon, on request.
    if (RefreshIcons) {
        RefreshIcons = false;
        const bool queued = PlayQueue && !PlayQueue->isEmpty();
        for (int i = 0; i < FileView->Count(); ++i) {
            TListItem* item = FileView->Item(i);
            const TListItemInfo* info = item->Data();
            const bool marked =
                queued && !UserStopped && info->FileName == PlayQueue->at(QueueIndex);
            item->SetIconIndex(marked ? info->PlayImageIndex : info->ImageIndex);
        }
    }

    // 8. The natural end of a track.
    if (mode == mpStopped && position == MediaPlayer->Length()) {
        CurPosition = 0;
        MediaPlayer->SetPosition(0);
        if (!PlayModeDefaultBtn->isHidden() || !PlayModeRepeatAllBtn->isHidden()) {
            if (++QueueIndex >= PlayQueue->size())
                QueueIndex = 0;
            if (!PlayQueue->isEmpty()) {
                OpenFile(PlayQueue->at(QueueIndex));
                StartPlayback();
            }
        } else if (!PlayModeRandomBtn->isHidden()) {
            if (!PlayQueue->isEmpty()) {
                RandomPick();
                OpenFile(PlayQueue->at(QueueIndex));
                StartPlayback();
            }
        } else if (!PlayModeRepeatBtn->isHidden()) {
            StartPlayback();
        }
        RefreshIcons = true;
    }

    // 9. Whoever follows the player compares what it last saw.
    if (OnPolled)
        OnPolled();
}

// The 1 ms poll: keeps buttons, menu items, the position bar and the time
// in step with the player, marks the playing entry when asked to, and at the
// natural end of a track lets the play mode choose what follows.

#include "Accessible.h"
#include "FileExt.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QAction>

void TForm1::TimerTimer(QObject*) {
    // 1. What the player is doing, read once for the whole tick (the player
    // answers from state of its own, without asking the audio output).
    const TMPModes mode = MediaPlayer->Mode();
    const int position = MediaPlayer->Position();
    const bool active = mode == mpStopped || mode == mpPlaying || mode == mpPaused;
    const bool several = PlayQueue && PlayQueue->size() > 1;

    // 2. The buttons. Setting a state a control already has costs nothing.
    PlayBtn->setEnabled(active || FileView->HasSelection());
    PauseBtn->setEnabled(active);
    StopBtn->setEnabled(mode == mpPlaying || mode == mpPaused);
    NextBtn->setEnabled(several);
    PreviousBtn->setEnabled(several);

    // 3. Play and pause share one place.
    if (mode == mpPlaying) {
        PauseBtn->show();
        PlayBtn->hide();
    } else {
        PlayBtn->show();
        PauseBtn->hide();
    }

    // 4. The position and the bar's button.
    CurPosition = position;
    if (CurLength > 0)
        TrackButton->SetLeft(int(qint64(UsableTrackWidth()) * CurPosition / CurLength));

    // 5. The elapsed time, written only when its whole seconds change.
    if (active) {
        if (position / 1000 != FShownSeconds) {
            TimeLbl->SetCaption(TimeToText(position));
            FShownSeconds = position / 1000;
            Accessible::ValueChanged(TrackBar);
        }
    }

    // 6. The menu items follow the buttons.
    PlayItem->setEnabled(PlayBtn->isEnabled() && !PlayBtn->isHidden());
    PauseItem->setEnabled(PauseBtn->isEnabled() && !PauseBtn->isHidden());
    StopItem->setEnabled(StopBtn->isEnabled());
    NextItem->setEnabled(NextBtn->isEnabled());
    PreviousItem->setEnabled(PreviousBtn->isEnabled());

    // 7. The playing entry's icon, on request.
    if (RefreshIcons) {
        RefreshIcons = false;
        const bool queued = PlayQueue && !PlayQueue->isEmpty();
        for (int i = 0; i < FileView->Count(); ++i) {
            TListItem* item = FileView->Item(i);
            const TListItemInfo* info = item->Data();
            const bool playing =
                queued && !UserStopped && info->FileName == PlayQueue->at(QueueIndex);
            item->SetIconIndex(playing ? info->PlayImageIndex : info->ImageIndex);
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

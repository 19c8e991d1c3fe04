// The poll (1 ms, which ticks every 10 ms): keeps buttons, menu items, the
// position bar and the time in step with the player, marks the playing entry
// when asked to, and at the natural end of a track lets the play mode choose
// what follows.

#include "Accessible.h"
#include "ControlWatch.h"
#include "FileExt.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QAction>

namespace {

// Qt's setters compare before they change, but only after work of their
// own (show() asks the platform for a default window state on every call);
// these test the state first.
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

    // 2. The buttons, play and pause in one place, and the menu items after
    // the buttons. Most ticks find them all as the last one left them: then
    // nothing is applied. Anything else applies them all: a player whose
    // state asks for other controls, or a control changed by other hands.
    const bool playing = mode == mpPlaying;
    const bool playEnabled = active || FileView->HasSelection();
    const bool stopEnabled = playing || mode == mpPaused;
    const int wanted = int(playEnabled) | int(active) << 1 | int(stopEnabled) << 2 |
                       int(several) << 3 | int(playing) << 4;
    if (wanted != FAppliedControls || FControlWatch->Changed()) {
        Enable(PlayBtn, playEnabled);
        Enable(PauseBtn, active);
        Enable(StopBtn, stopEnabled);
        Enable(NextBtn, several);
        Enable(PreviousBtn, several);
        // The one to show first, so that the place is never empty.
        Show(playing ? PauseBtn : PlayBtn, true);
        Show(playing ? PlayBtn : PauseBtn, false);
        Enable(PlayItem, PlayBtn->isEnabled() && !PlayBtn->isHidden());
        Enable(PauseItem, PauseBtn->isEnabled() && !PauseBtn->isHidden());
        Enable(StopItem, StopBtn->isEnabled());
        Enable(NextItem, NextBtn->isEnabled());
        Enable(PreviousItem, PreviousBtn->isEnabled());
        FAppliedControls = wanted;
        FControlWatch->Forget(); // the changes just made included
    }

    // 3. The position and the bar's button.
    CurPosition = position;
    if (CurLength > 0)
        TrackButton->SetLeft(int(qint64(UsableTrackWidth()) * CurPosition / CurLength));

    // 4. The elapsed time, written only when its whole seconds change.
    if (active) {
        if (position / 1000 != FShownSeconds) {
            TimeLbl->SetCaption(TimeToText(position));
            FShownSeconds = position / 1000;
            Accessible::ValueChanged(TrackBar);
        }
    }

    // 5. The playing entry's icon, on request.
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

    // 6. The natural end of a track.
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

    // 7. Whoever follows the player compares what it last saw.
    if (OnPolled)
        OnPolled();
}

// The five play modes. The mode is whichever indicator is visible; each
// handler is named after the indicator whose click leads to its mode.

#include "Accessible.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QAction>

void TForm1::SelectPlayMode(TSpeedButton* indicator, QAction* item) {
    const bool changed = indicator->isHidden();
    // Shown before the others hide, so the place is never empty.
    indicator->show();
    for (TSpeedButton* other : {PlayModeDefaultBtn, PlayModeThisBtn, PlayModeRepeatBtn,
                                PlayModeRepeatAllBtn, PlayModeRandomBtn})
        if (other != indicator)
            other->hide();
    item->setChecked(true);
    if (!changed)
        return;
    Accessible::StatusChanged(PlayModeNews);
    // The end of the open track now leads elsewhere: that file is readied
    // instead (a random pick kept for the old mode is dropped).
    if (MediaPlayer->Mode() == mpNotReady)
        FNextRandom = -1;
    else
        ReadyNext();
}

void TForm1::PlayModeRandomBtnClick(QObject*) {
    SelectPlayMode(PlayModeDefaultBtn, PlayModeDefaultItem);
}

void TForm1::PlayModeDefaultBtnClick(QObject*) {
    SelectPlayMode(PlayModeThisBtn, PlayModeThisItem);
}

void TForm1::PlayModeThisBtnClick(QObject*) {
    SelectPlayMode(PlayModeRepeatBtn, PlayModeRepeatItem);
}

void TForm1::PlayModeRepeatBtnClick(QObject*) {
    SelectPlayMode(PlayModeRepeatAllBtn, PlayModeRepeatAllItem);
}

void TForm1::PlayModeRepeatAllBtnClick(QObject*) {
    SelectPlayMode(PlayModeRandomBtn, PlayModeRandomItem);
}

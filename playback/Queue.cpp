// The play queue: built from the list by a double-click, Enter or the first
// Play, and walked by Previous, Next and the end of a track.

#include "FileExt.h"
#include "MediaPlayer.h"
#include "SysUtils.h"
#include "Unit1.h"

bool TForm1::RandomMode() const {
    return !PlayModeRandomBtn->isHidden();
}

void TForm1::BuildQueue(TListItem* selected) {
    for (int i = 0; i < FileView->Count(); ++i)
        PlayQueue->append(FileView->Item(i)->Data()->FileName);
    QueueIndex = FileView->indexOfTopLevelItem(selected);
    RefreshIcons = true;
    FNextRandom = -1; // drawn from another queue
}

void TForm1::MeasureSize(TListItem* entry) {
    const qint64 size = ProbeFileSize(entry->Data()->FileName);
    entry->Data()->Size = size;
    entry->setText(3, SizeToText(size));
}

void TForm1::MeasureLength(TListItem* entry) {
    const int length = MediaPlayer->Length();
    entry->Data()->Length = length;
    entry->setText(1, TimeToText(length));
}

// Another entry than index, each with the same chance. A queue of one entry
// has no other: its entry is taken again.
int TForm1::RandomOther(int index) const {
    const int count = int(PlayQueue->size());
    if (count < 2)
        return 0;
    int pick;
    do
        pick = Random(count);
    while (pick == index);
    return pick;
}

// The random mode's step: the pick drawn when the current track started
// (its file has been readied meanwhile), or a new one when none stands for
// this entry.
void TForm1::RandomPick() {
    if (FNextRandom >= 0 && FRandomFrom == QueueIndex && FNextRandom < PlayQueue->size())
        QueueIndex = FNextRandom;
    else
        QueueIndex = RandomOther(QueueIndex);
    FNextRandom = -1;
}

void TForm1::FileViewDblClick(QObject*) {
    TListItem* sel = FileView->Selected();
    if (!sel || sel->Data()->Kind != 0)
        return;
    PlayQueue->clear();
    BuildQueue(sel);
    MeasureSize(sel);
    OpenFile(sel->Data()->FileName);
    StartPlayback();
    MeasureLength(sel);
}

void TForm1::PlayBtnClick(QObject*) {
    TListItem* sel = FileView->Selected();
    if (MediaPlayer->Mode() == mpPaused || !sel) {
        // Plays on from where the file stands.
        MediaPlayer->Play();
        CurLength = MediaPlayer->Length();
        CurPosition = 0;
        return;
    }
    if (sel->Data()->Kind != 0)
        return;
    if (!PlayQueue->isEmpty()) {
        // The queue's current entry again from its start; the selection is
        // not looked at.
        OpenFile(PlayQueue->at(QueueIndex));
        StartPlayback();
        RefreshIcons = true;
        return;
    }
    // The run's first queue: the file starts where the bar's button stands.
    BuildQueue(sel);
    MeasureSize(sel);
    OpenFile(sel->Data()->FileName);
    const int usable = UsableTrackWidth();
    CurPosition = usable > 0 ? int(qint64(TrackButton->Left()) * CurLength / usable) : 0;
    MediaPlayer->SetPosition(CurPosition);
    StartPlayback();
    MeasureLength(sel);
}

// Next (+1) and Previous (-1): one entry on with wrap-around, or a random
// pick in the random mode; nothing while the player is not ready.
void TForm1::StepQueue(int step) {
    if (MediaPlayer->Mode() == mpNotReady)
        return;
    CurPosition = 0;
    MediaPlayer->SetPosition(0);
    if (RandomMode()) {
        if (!PlayQueue->isEmpty())
            RandomPick();
    } else {
        QueueIndex += step;
        if (QueueIndex >= PlayQueue->size())
            QueueIndex = 0;
        else if (QueueIndex < 0)
            QueueIndex = int(PlayQueue->size()) - 1;
    }
    if (!PlayQueue->isEmpty()) {
        OpenFile(PlayQueue->at(QueueIndex));
        StartPlayback();
    }
    RefreshIcons = true;
}

void TForm1::NextBtnClick(QObject*) {
    StepQueue(+1);
}

void TForm1::PreviousBtnClick(QObject*) {
    StepQueue(-1);
}

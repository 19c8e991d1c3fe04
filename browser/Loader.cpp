// The deferred metadata loader: once the list is on screen, the sizes of all
// entries and then their lengths are filled in, one entry at a time, with
// the window answering between two entries.

#include "FileExt.h"
#include "MediaLength.h"
#include "Unit1.h"

#include <QCoreApplication>

void TForm1::LoadMetadata() {
    StopLoading = false;
    // A later selection, or the window's close, ends the run at its next
    // check; a run nested in a pump goes on undisturbed.
    const unsigned selection = SelectionCount;
    auto ended = [selection] { return StopLoading || SelectionCount != selection; };
    auto isCurrent = [](const TListItemInfo* info) {
        return CurrentFile && CurrentFile->FileName == info->FileName;
    };

    int count = FileView->Count();
    for (int i = 0; i < count; ++i) {
        TListItem* item = FileView->Item(i);
        if (!item)
            return;
        TListItemInfo* info = item->Data();
        if (info->Kind == 0 && info->Size == -1) {
            info->Size = isCurrent(info) ? CurrentFile->Size : ProbeFileSize(info->FileName);
            item->setText(3, SizeToText(info->Size));
        }
        QCoreApplication::processEvents();
        if (ended())
            return;
    }

    count = FileView->Count();
    for (int i = 0; i < count; ++i) {
        TListItem* item = FileView->Item(i);
        if (!item)
            return;
        TListItemInfo* info = item->Data();
        if (info->Kind == 0 && info->Length == -1) {
            info->Length = isCurrent(info) ? CurrentFile->Length : ProbeMediaLength(info->FileName);
            const QString text = TimeToText(info->Length);
            item->setText(1, text);
            if (text.isEmpty()) {
                info->Broken = true;
                info->ImageIndex += 2;
                info->PlayImageIndex += 1;
                item->SetIconIndex(info->ImageIndex);
            }
        }
        QCoreApplication::processEvents();
        if (ended())
            return;
    }
}

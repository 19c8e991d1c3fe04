// The deferred metadata loader: once the list is on screen, the sizes of all
// entries and then their lengths are filled in, one entry at a time, with
// the window answering between two entries. The numbers are taken ahead by
// a job on a file system worker (ProbeAhead.h).

#include "FileExt.h"
#include "MediaLength.h"
#include "ProbeAhead.h"
#include "Unit1.h"

#include <QCoreApplication>

void TForm1::LoadMetadata() {
    StopLoading = false;
    // A later selection, or the window's close, ends the run at its next
    // check; a run nested in a pump goes on undisturbed.
    const unsigned selection = SelectionCount;
    auto runEnded = [&] { return StopLoading || SelectionCount != selection; };
    auto isCurrent = [](const TListItemInfo* info) {
        return CurrentFile && CurrentFile->FileName == info->FileName;
    };
    // One pass over the entries counted now, each one fetched afresh after
    // the pump before it; false when the run has ended (also when the work
    // sets *ended).
    auto phase = [&](auto&& work, const bool* ended = nullptr) {
        const int count = FileView->Count();
        for (int i = 0; i < count; ++i) {
            TListItem* item = FileView->Item(i);
            if (!item)
                return false;
            if (item->Data()->Kind == 0)
                work(i, item, item->Data());
            if (ended && *ended)
                return false;
            QCoreApplication::processEvents();
            if (runEnded())
                return false;
        }
        return true;
    };

    // The files to probe as the list is now: not the open file's, whose
    // numbers are taken over. What the play action measures meanwhile is
    // passed over when the loader gets there.
    std::vector<QByteArray> paths(size_t(FileView->Count()));
    for (int i = 0; i < int(paths.size()); ++i) {
        const TListItemInfo* info = FileView->Item(i)->Data();
        if (info->Kind == 0 && !isCurrent(info))
            paths[size_t(i)] = info->FileName;
    }
    TProbeAhead ahead(std::move(paths));

    // A probe that waits for its file system, or works longer than a few ms,
    // answers the window meanwhile with this same pump and check; when the
    // check fails the probe gives up and the run ends without touching the
    // entry, which the pumps may have removed.
    const TProbePump pump = [&] {
        QCoreApplication::processEvents();
        return !runEnded();
    };
    bool gaveUp = false;
    const bool sized = phase([&](int index, TListItem* item, TListItemInfo* info) {
        if (info->Size != -1)
            return;
        qint64 size = -1;
        if (isCurrent(info)) {
            size = CurrentFile->Size;
        } else {
            size = ahead.Size(index, info->FileName, pump);
            if (runEnded()) {
                gaveUp = true;
                return;
            }
            if (info->Size != -1)
                return; // the play action measured it while the probe pumped
        }
        info->Size = size;
        item->setText(3, SizeToText(info->Size));
    }, &gaveUp);
    if (!sized)
        return;
    phase([&](int index, TListItem* item, TListItemInfo* info) {
        if (info->Length != -1)
            return;
        int length = -1;
        if (isCurrent(info)) {
            length = CurrentFile->Length;
        } else {
            const std::optional<int> probed = ahead.Length(index, info->FileName, pump);
            if (!probed || runEnded()) {
                gaveUp = true;
                return;
            }
            if (info->Length != -1)
                return; // the play action measured it while the probe pumped
            if (*probed == LengthNotTried)
                return; // unknown, not broken: the next listing tries again
            length = *probed;
        }
        info->Length = length;
        const QString text = TimeToText(info->Length);
        item->setText(1, text);
        if (text.isEmpty()) {
            info->Broken = true;
            info->ImageIndex += 2;
            info->PlayImageIndex += 1;
            item->SetIconIndex(info->ImageIndex);
        }
    }, &gaveUp);
}

// The file list: what each kind of tree node shows, and the listing of a
// folder's (or the play queue's) audio files.

#include "FileExt.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QTreeWidget>

namespace {

struct TAudioType {
    const char* Extension;
    quint8 FileType;
};

constexpr TAudioType AudioTypes[] = {
    {".wav", atWave}, {".mp3", atMp3}, {".mid", atMidi}, {".midi", atMidi}, {".cda", atCdTrack},
};

} // namespace

void TForm1::ClearFileList() {
    FileView->Clear();
}

void TForm1::TreeViewChange(QObject*, QTreeWidgetItem* Node) {
    const TTreeNodeInfo* info = NodeInfo(Node);
    if (!info)
        return;
    ++SelectionCount;
    if (FileColumnsShown)
        FileLayout = CaptureColumnLayout();
    StopLoading = true;
    switch (info->Kind) {
    case nkComputer:
        ApplyColumnLayout(FileLayout);
        FileColumnsShown = true;
        ClearFileList();
        break;
    case nkPlaylists:
        ApplyColumnLayout(PlaylistsLayout);
        FileColumnsShown = false;
        ClearFileList();
        break;
    case nkPlayQueue:
        ApplyColumnLayout(FileLayout);
        FileColumnsShown = true;
        ClearFileList();
        if (PlayQueue && !PlayQueue->isEmpty())
            ListFiles(PlayQueue.get(), QByteArray());
        break;
    case nkDrive:
    case nkFolder: {
        ApplyColumnLayout(FileLayout);
        FileColumnsShown = true;
        ClearFileList();
        const std::optional<QByteArrayList> files = GetFiles(info->Path);
        ListFiles(files ? &*files : nullptr, info->Path);
        break;
    }
    default:
        break;
    }
    FormResize(this);
    RefreshIcons = true;
}

void TForm1::ListFiles(const QByteArrayList* Files, const QByteArray& Folder) {
    if (!Files)
        return;
    // The entries are built first and added in one go: nothing runs in
    // between, so the list is complete before anyone sees it.
    QList<QTreeWidgetItem*> items;
    items.reserve(Files->size());
    for (const QByteArray& text : *Files) {
        const QByteArray name = text.mid(text.lastIndexOf('/') + 1);
        const qsizetype dot = name.lastIndexOf('.');
        const QByteArray extension = dot < 0 ? QByteArray() : name.mid(dot).toLower();
        const TAudioType* type = nullptr;
        for (const TAudioType& t : AudioTypes)
            if (extension == t.Extension)
                type = &t;
        if (!type)
            continue;
        const QByteArray fullPath = Folder.isEmpty() ? text : Folder + name;
        auto record = std::make_unique<TListItemInfo>();
        record->Kind = 0;
        record->FileType = type->FileType;
        record->ImageIndex = 3 * type->FileType;
        record->PlayImageIndex = 3 * type->FileType + 1;
        record->Broken = false;
        record->FileName = fullPath;
        record->Length = -1;
        record->Size = -1;
        const bool current = CurrentFile && CurrentFile->FileName == fullPath;
        const int icon = current ? record->PlayImageIndex : record->ImageIndex;
        TListItem* item = FileView->NewItem(FileNameText(name.left(name.size() - extension.size())),
                                            FileNameText(fullPath), std::move(record));
        item->SetIconIndex(icon);
        items.append(item);
    }
    FileView->addTopLevelItems(items);
    FormResize(this);
    LoadMetadata();
}

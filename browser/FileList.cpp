// The file list: what each kind of tree node shows, and the listing of a
// folder's (or the play queue's) audio files.

#include "FileExt.h"
#include "MediaPlayer.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QLoggingCategory>
#include <QTreeWidget>

#include <cstring>

namespace {

// Which node's list is shown, at debug level: off unless switched on
// (QT_LOGGING_RULES="sonello.list.debug=true").
Q_LOGGING_CATEGORY(ListTrace, "sonello.list", QtInfoMsg)

struct TAudioType {
    const char* Extension;
    quint8 FileType;
};

constexpr TAudioType AudioTypes[] = {
    {".wav", atWave}, {".mp3", atMp3}, {".mid", atMidi}, {".midi", atMidi}, {".cda", atCdTrack},
};

qsizetype LastIndexOf(QByteArrayView text, char c) {
    const void* at = text.isEmpty() ? nullptr : ::memrchr(text.data(), c, size_t(text.size()));
    return at ? static_cast<const char*>(at) - text.data() : -1;
}

// The audio type of an extension (dot included), whose ASCII letters A to Z
// count as lower-case; none for other extensions.
const TAudioType* AudioTypeOf(QByteArrayView extension) {
    char lower[8];
    if (extension.size() > qsizetype(sizeof lower))
        return nullptr;
    for (qsizetype i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const QByteArrayView lowered(lower, extension.size());
    for (const TAudioType& t : AudioTypes)
        if (lowered == t.Extension)
            return &t;
    return nullptr;
}

} // namespace

void TForm1::ClearFileList() {
    FileView->Clear();
}

void TForm1::TreeViewChange(QObject*, QTreeWidgetItem* Node) {
    const TTreeNodeInfo* info = NodeInfo(Node);
    if (!info)
        return;
    ++SelectionCount;
    qCDebug(ListTrace, "the list of %s (node kind %d)", info->Path.constData(), int(info->Kind));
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
        // The window answers while the folder is listed: the node may go
        // meanwhile, and a later selection (or the close) ends the wait and
        // leaves the list to that selection.
        const QByteArray folder = info->Path;
        const unsigned selection = SelectionCount;
        const std::optional<QByteArrayList> files = GetFiles(
            folder, [selection] { return AnswerWhileWaiting() && SelectionCount == selection; });
        if (SelectionCount != selection || WindowClosed)
            return;
        ListFiles(files ? &*files : nullptr, folder);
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
    // The entries are made first and shown in one go: nothing runs in
    // between, so the list is complete before anyone sees it.
    bool midi = false;
    for (const QByteArray& text : *Files) {
        const QByteArrayView name = QByteArrayView(text).sliced(LastIndexOf(text, '/') + 1);
        const qsizetype dot = LastIndexOf(name, '.');
        const QByteArrayView extension = dot < 0 ? QByteArrayView() : name.sliced(dot);
        const TAudioType* type = AudioTypeOf(extension);
        if (!type)
            continue;
        midi = midi || type->FileType == atMidi;
        TListItem* item = FileView->NewItem();
        TListItemInfo* record = item->Data();
        record->Kind = 0;
        record->FileType = type->FileType;
        record->ImageIndex = 3 * type->FileType;
        record->PlayImageIndex = 3 * type->FileType + 1;
        record->Broken = false;
        if (Folder.isEmpty()) {
            record->FileName = text;
        } else {
            record->FileName = QByteArray(Folder.size() + name.size(), Qt::Uninitialized);
            char* path = record->FileName.data();
            std::memcpy(path, Folder.constData(), size_t(Folder.size()));
            std::memcpy(path + Folder.size(), name.data(), size_t(name.size()));
        }
        record->Length = -1;
        record->Size = -1;
        // The title: the name less its extension.
        item->SetTitleBytes(record->FileName.size() - name.size(), name.size() - extension.size());
        const bool current = CurrentFile && CurrentFile->FileName == record->FileName;
        item->SetIconIndex(current ? record->PlayImageIndex : record->ImageIndex);
    }
    FileView->AddItems();
    FormResize(this);
    // A file listed may be played next: GStreamer readies itself meanwhile,
    // and for a MIDI file the sound font loads (both on threads of their
    // own, once). Until then the window holds neither.
    if (FileView->Count() > 0)
        TMediaPlayer::WarmUp();
    if (midi)
        TMediaPlayer::WarmUpMidi();
    LoadMetadata();
}

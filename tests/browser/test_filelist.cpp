// What each kind of tree node shows in the file list, and how a folder's
// audio files are listed.

#include "TreeFixture.h"
#include "Timer.h"

#include <algorithm>
#include <QAccessible>
#include <QGuiApplication>
#include <QHeaderView>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>

class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { RemoveTree(FRoot); }
    void folderListsItsAudioFiles();
    void listIsCompleteBeforeTheFirstProbe();
    void rootNodes();
    void playQueueNode();
    void vanishedFolder();
    void draggedWidthsSurviveSelection();
    void waitCursorWhileLargeFoldersAreListed();
    void largeFolderShownInOneStep();
    void clickDuringLoading_data();
    void clickDuringLoading();
    void otherButtonsLeaveTheSelection_data();
    void otherButtonsLeaveTheSelection();
    void keysSelectWhereTheyLand_data();
    void keysSelectWhereTheyLand();
    void shiftAndCtrlKeepTheSelection();
    void entriesDescribeTheirMark();

private:
    void Select(TFormFixture& f, QTreeWidgetItem* node) { f.Form->TreeView->setCurrentItem(node); }

    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FRoot;
};

void TestFileList::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FRoot = QFile::encodeName(FDir->path()) + '/';
}

void TestFileList::folderListsItsAudioFiles() {
    MakeTree(FRoot, {"Song.MP3", "a.b.mid", ".wav", "readme.txt", "ohne", "track.mpeg", "x.MIDI",
                     "t.cda", "B.wav", "ordner.wav/", "q\"#%.wav", "neue\nZeile.wav",
                     "Gr\xfc\xdf"
                     "e.wav"});
    TFormFixture f;
    Select(f, AddDrive(f, FRoot, DRIVE_FIXED));
    TListView* list = f.Form->FileView;

    struct TExpected {
        QString Caption;
        QByteArray Name;
        quint8 Type;
        int Icon;
    };
    QHash<QByteArray, TExpected> expected = {
        {"Song.MP3", {"Song", "Song.MP3", atMp3, 3}},
        {"a.b.mid", {"a.b", "a.b.mid", atMidi, 6}},
        {".wav", {"", ".wav", atWave, 0}},
        {"x.MIDI", {"x", "x.MIDI", atMidi, 6}},
        {"t.cda", {"t", "t.cda", atCdTrack, 9}},
        {"B.wav", {"B", "B.wav", atWave, 0}},
        {"q\"#%.wav", {"q\"#%", "q\"#%.wav", atWave, 0}},
        {"neue\nZeile.wav", {"neue\nZeile", "neue\nZeile.wav", atWave, 0}},
        {"Gr\xfc\xdf"
         "e.wav",
         {FileNameText("Gr\xfc\xdf"
                       "e"),
          "Gr\xfc\xdf"
          "e.wav",
          atWave, 0}},
    };
    QCOMPARE(list->Count(), expected.size());
    QStringList order;
    for (int i = 0; i < list->Count(); ++i) {
        TListItem* item = list->Item(i);
        const TListItemInfo* info = item->Data();
        const QByteArray name = info->FileName.mid(FRoot.size());
        QVERIFY2(expected.contains(name), name.constData());
        const TExpected& e = expected[name];
        QCOMPARE(info->FileName, FRoot + e.Name);
        QCOMPARE(item->text(0), e.Caption);
        QCOMPARE(item->text(2), FileNameText(FRoot + e.Name));
        QCOMPARE(info->Kind, quint8(0));
        QCOMPARE(info->FileType, e.Type);
        // The loader has run: four bytes of text are no audio, so every
        // entry has its size and is crossed out.
        QCOMPARE(info->Size, qint64(4));
        QCOMPARE(item->text(3), QStringLiteral("4 Byte"));
        QCOMPARE(info->Length, -1);
        QCOMPARE(item->text(1), QString());
        QVERIFY(info->Broken);
        QCOMPARE(info->ImageIndex, e.Icon + 2);
        QCOMPARE(info->PlayImageIndex, e.Icon + 2);
        QCOMPARE(item->IconIndex(), e.Icon + 2);
        order << item->text(0);
    }
    // Ascending by name, ignoring case.
    QVERIFY(order.indexOf("a.b") < order.indexOf("B"));
    QVERIFY(order.indexOf("B") < order.indexOf("Song"));
    QVERIFY(order.indexOf("Song") < order.indexOf("t"));
}

void TestFileList::listIsCompleteBeforeTheFirstProbe() {
    MakeTree(FRoot, {"Lied.mp3", "lied2.mp3", "Anders.wav"});
    TFormFixture f;
    f.Form->Timer->SetEnabled(false); // no icon pass in between
    TListView* list = f.Form->FileView;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    // What the list holds at the first pump after it was filled: the listing
    // itself may pump while it waits for the folder, and the first size
    // probe while it waits for the file, so the first entry may or may not
    // have its size by then; no other entry has one.
    auto atFirstPump = [&] {
        QStringList seen;
        std::function<void()> look = [&] {
            if (list->Count() == 0) {
                QTimer::singleShot(0, look);
                return;
            }
            for (int i = 0; i < list->Count(); ++i) {
                const QString size = list->Item(i)->text(3);
                seen << QStringLiteral("%1 %2 [%3]")
                            .arg(list->Item(i)->text(0))
                            .arg(list->Item(i)->IconIndex())
                            .arg(i == 0 && size == QStringLiteral("4 Byte") ? QString() : size);
            }
        };
        QTimer::singleShot(0, look);
        Select(f, drive);
        return seen;
    };
    // The open file's entry starts with its play icon.
    CurrentFile->FileName = FRoot + "Lied.mp3";
    QCOMPARE(atFirstPump(), QStringList({"Anders 0 []", "Lied 4 []", "lied2 3 []"}));
    // The comparison is case-sensitive.
    CurrentFile->FileName = FRoot + "LIED2.mp3";
    Select(f, f.Root(0));
    QCOMPARE(atFirstPump(), QStringList({"Anders 0 []", "Lied 3 []", "lied2 3 []"}));
}

void TestFileList::rootNodes() {
    MakeTree(FRoot, {"a.wav"});
    TFormFixture f;
    TListView* list = f.Form->FileView;
    Select(f, AddDrive(f, FRoot, DRIVE_FIXED));
    QCOMPARE(list->Count(), 1);

    Select(f, f.Root(2)); // the playlists
    QCOMPARE(list->Count(), 0);
    QCOMPARE(list->ColumnCount(), 1);
    QCOMPARE(list->ColumnCaption(0), QStringLiteral("Wiedergabelisten"));
    QCOMPARE(list->ColumnWidth(0), 200);
    QVERIFY(!FileColumnsShown);
    QVERIFY(RefreshIcons);

    Select(f, f.Root(0)); // the computer
    QCOMPARE(list->Count(), 0);
    QCOMPARE(AppliedLayout, DefaultFileLayout);
    QCOMPARE(list->ColumnCount(), 4);
    QVERIFY(FileColumnsShown);
}

void TestFileList::playQueueNode() {
    MakeTree(FRoot, {"a.wav", "b.txt", "c.mid"});
    TFormFixture f;
    TListView* list = f.Form->FileView;
    // An empty queue: the file columns, nothing listed, no loader run.
    Select(f, f.Root(1));
    QCOMPARE(list->Count(), 0);
    QCOMPARE(list->ColumnCount(), 4);
    QVERIFY(StopLoading);

    *PlayQueue = {FRoot + "c.mid", FRoot + "b.txt", FRoot + "a.wav"};
    Select(f, f.Root(0));
    Select(f, f.Root(1));
    QCOMPARE(list->Count(), 2);
    QCOMPARE(list->Item(0)->text(0), QStringLiteral("c"));
    QCOMPARE(list->Item(0)->Data()->FileName, FRoot + "c.mid");
    QCOMPARE(list->Item(1)->Data()->FileName, FRoot + "a.wav");
}

void TestFileList::vanishedFolder() {
    MakeTree(FRoot, {"weg/", "weg/a.wav"});
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    f.Form->TreeView->expandItem(f.Root(0));
    QTreeWidgetItem* gone = ChildNamed(drive, "weg");
    QVERIFY(gone);
    RemoveTree(FRoot + "weg");
    Select(f, gone);
    QCOMPARE(f.Form->FileView->Count(), 0);
    QCOMPARE(f.Form->FileView->ColumnCount(), 4);
    QVERIFY(f.Boxes.isEmpty());
}

void TestFileList::draggedWidthsSurviveSelection() {
    TFormFixture f;
    TListView* list = f.Form->FileView;
    list->header()->resizeSection(2, 300);
    Select(f, f.Root(2));
    QCOMPARE(FileLayout,
             QStringLiteral("Titel:150+Länge:100?right+Dateiname:300+Dateigröße:80?right"));
    QCOMPARE(list->ColumnCount(), 1);
    Select(f, f.Root(0));
    QCOMPARE(list->ColumnCount(), 4);
    QCOMPARE(list->ColumnWidth(2), 300);
    QCOMPARE(list->ColumnAlignment(1), Qt::AlignRight);
}

// The override cursor right after each call of the window's busy hook.
static TListingBusyHook WindowBusyHook = nullptr;
static QList<int> CursorsSeen; // a Qt::CursorShape, or -1 for none

void TestFileList::waitCursorWhileLargeFoldersAreListed() {
    QByteArrayList entries{"wenige/", "wenige/a.wav", "viele/", "ordner/"};
    for (int i = 0; i < 120; ++i)
        entries << "viele/t" + QByteArray::number(i) + ".wav";
    for (int i = 0; i < 110; ++i)
        entries << "ordner/o" + QByteArray::number(i) + "/";
    MakeTree(FRoot, entries);
    TFormFixture f;
    QTreeWidgetItem* few = AddDrive(f, FRoot + "wenige/", DRIVE_FIXED);
    QTreeWidgetItem* many = AddDrive(f, FRoot + "viele/", DRIVE_FIXED);
    QTreeWidgetItem* folders = AddDrive(f, FRoot + "ordner/", DRIVE_FIXED);
    WindowBusyHook = ListingBusyHook();
    QVERIFY(WindowBusyHook);
    SetListingBusyHook([](bool busy) {
        WindowBusyHook(busy);
        const QCursor* cursor = QGuiApplication::overrideCursor();
        CursorsSeen << (cursor ? int(cursor->shape()) : -1);
    });
    const auto unhook = qScopeGuard([] { SetListingBusyHook(WindowBusyHook); });
    const QList<int> once{Qt::WaitCursor, -1};

    // The tree lists the subfolders of every drive as "Arbeitsplatz" expands:
    // those of "viele" (120 files) and "ordner" (110 folders) are large.
    CursorsSeen.clear();
    f.Form->TreeView->expandItem(f.Root(0));
    QCOMPARE(folders->childCount(), 110);
    QCOMPARE(CursorsSeen, once + once);

    CursorsSeen.clear();
    Select(f, few);
    QCOMPARE(f.Form->FileView->Count(), 1);
    QCOMPARE(CursorsSeen, QList<int>());

    Select(f, many);
    QCOMPARE(f.Form->FileView->Count(), 120);
    QCOMPARE(CursorsSeen, once);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestFileList::largeFolderShownInOneStep() {
    // More entries than one block of the list's storage.
    const int count = 5000;
    QByteArrayList entries;
    for (int i = 0; i < count; ++i)
        entries << "Titel " + QByteArray::number(i).rightJustified(4, '0') +
                       (i % 3 ? ".mp3" : ".WAV");
    MakeTree(FRoot, entries + QByteArrayList{"liesmich.txt"});
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    TListView* list = f.Form->FileView;
    QList<int> inserted; // rows per insertion
    connect(list->model(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) { inserted << last - first + 1; });
    // The loader stops at its first pump once the list is filled (the
    // listing may pump before, while it waits for the folder).
    std::function<void()> stopLoader = [&] {
        if (list->Count() == 0)
            QTimer::singleShot(0, stopLoader);
        else
            StopLoading = true;
    };
    QTimer::singleShot(0, stopLoader);
    Select(f, drive);

    QCOMPARE(inserted, QList<int>{count});
    QCOMPARE(list->Count(), count);
    QVERIFY(!list->Item(count));
    const QAbstractItemModel* model = list->model();
    for (const int i : {0, 1, 4095, 4096, 4097, count - 1}) {
        TListItem* item = list->Item(i);
        const QString title = QStringLiteral("Titel %1").arg(i, 4, 10, QLatin1Char('0'));
        QCOMPARE(item->text(0), title);
        QCOMPARE(item->text(2), FileNameText(FRoot + entries[i]));
        QCOMPARE(item->Data()->FileName, FRoot + entries[i]);
        QCOMPARE(item->IconIndex(), i % 3 ? 3 : 0);
        QCOMPARE(list->indexOfTopLevelItem(item), i);
        QCOMPARE(model->data(model->index(i, 0)).toString(), title);
        QCOMPARE(model->data(model->index(i, 2)).toString(), item->text(2));
    }
}

namespace {

// The folders of the listed entries.
QSet<QByteArray> ListedFolders(TListView* list) {
    QSet<QByteArray> folders;
    for (int i = 0; i < list->Count(); ++i) {
        const QByteArray path = list->Item(i)->Data()->FileName;
        folders << path.left(path.lastIndexOf('/') + 1);
    }
    return folders;
}

QPoint At(QTreeWidget* tree, QTreeWidgetItem* node) {
    return tree->visualItemRect(node).center();
}

} // namespace

void TestFileList::clickDuringLoading_data() {
    QTest::addColumn<bool>("reread");
    // While folder A's sizes and lengths load, the user clicks folder B.
    QTest::newRow("another folder") << false;
    // While A loads, its removable drive is read afresh, which deletes A.
    QTest::newRow("drive read afresh") << true;
}

// The highlighted node, the current node and the listed folder agree after
// a click that arrives while the loader of an earlier click pumps messages.
void TestFileList::clickDuringLoading() {
    QFETCH(bool, reread);
    MakeTree(FRoot, {"A/", "A/1.wav", "A/2.wav", "A/3.wav", "A/4.wav", "A/5.wav", "B/", "B/b.wav",
                     "c.wav"});
    TFormFixture f;
    TTreeView* tree = f.Form->TreeView;
    QWidget* viewport = tree->viewport();
    QTreeWidgetItem* drive = AddDrive(f, FRoot, reread ? DRIVE_REMOVABLE : DRIVE_FIXED);
    Expand(f, f.Root(0));
    Expand(f, drive);
    QTreeWidgetItem* a = ChildNamed(drive, "A");
    QTreeWidgetItem* b = ChildNamed(drive, "B");
    QVERIFY(a && b);
    const QPoint atA = At(tree, a);

    bool acted = false;
    QTimer duringLoading;
    duringLoading.setInterval(0);
    connect(&duringLoading, &QTimer::timeout, [&] {
        if (acted || f.Form->FileView->Count() != 5)
            return;
        acted = true;
        // A is highlighted and current while it loads.
        QCOMPARE(tree->currentItem(), a);
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({a}));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, atA);
        if (reread) {
            Expand(f, f.Root(0)); // a placeholder for the drive
            Expand(f, drive);
        } else {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, At(tree, b));
        }
    });
    duringLoading.start();
    QTest::mousePress(viewport, Qt::LeftButton, {}, atA);
    QVERIFY(acted);
    QTRY_COMPARE(ListedFolders(f.Form->FileView).size(), 1);

    QTreeWidgetItem* expected = reread ? drive : b;
    QCOMPARE(tree->currentItem(), expected);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({expected}));
    QCOMPARE(ListedFolders(f.Form->FileView), QSet<QByteArray>({NodeInfo(expected)->Path}));
}

void TestFileList::otherButtonsLeaveTheSelection_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

// Only the left button selects a node; the others neither move the
// selection nor list anything again.
void TestFileList::otherButtonsLeaveTheSelection() {
    QFETCH(Qt::MouseButton, button);
    MakeTree(FRoot, {"A/", "A/a.wav", "B/", "B/b.wav", "B/C/"});
    TFormFixture f;
    TTreeView* tree = f.Form->TreeView;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    Expand(f, f.Root(0));
    Expand(f, drive);
    QTreeWidgetItem* a = ChildNamed(drive, "A");
    QTreeWidgetItem* b = ChildNamed(drive, "B");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, At(tree, a));
    QCOMPARE(tree->currentItem(), a);
    const unsigned selections = SelectionCount;

    QTest::mouseClick(tree->viewport(), button, {}, At(tree, b));
    QTest::mouseDClick(tree->viewport(), button, {}, At(tree, b));
    QTest::mouseRelease(tree->viewport(), button, {}, At(tree, b));
    QCOMPARE(tree->currentItem(), a);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({a}));
    QCOMPARE(SelectionCount, selections);
    QCOMPARE(ListedFolders(f.Form->FileView), QSet<QByteArray>({FRoot + "A/"}));
    QVERIFY(!b->isExpanded());
}

void TestFileList::keysSelectWhereTheyLand_data() {
    QTest::addColumn<bool>("inList");
    QTest::addColumn<bool>("framed"); // the first entry has the focus frame, as after Tab
    QTest::addColumn<int>("key");
    const std::pair<int, const char*> keys[] = {
        {Qt::Key_Down, "down"}, {Qt::Key_Up, "up"},         {Qt::Key_Home, "home"},
        {Qt::Key_End, "end"},   {Qt::Key_PageUp, "page up"}, {Qt::Key_PageDown, "page down"}};
    for (bool inList : {true, false})
        for (bool framed : {false, true})
            for (const auto& [key, name] : keys)
                QTest::addRow("%s, %s, %s", inList ? "list" : "tree",
                              framed ? "focus frame on the first" : "no current", name)
                    << inList << framed << key;
}

// With nothing selected, a movement key selects the entry it lands on, also
// the one that already had the focus frame (Home after Tab); in the list,
// Enter then plays that entry.
void TestFileList::keysSelectWhereTheyLand() {
    QFETCH(bool, inList);
    QFETCH(bool, framed);
    QFETCH(int, key);
    MakeTree(FRoot, {"a.wav", "b.wav", "c.wav"});
    TFormFixture f;
    QAbstractItemView* view = inList ? static_cast<QAbstractItemView*>(f.Form->FileView)
                                     : f.Form->TreeView;
    if (inList) {
        Select(f, AddDrive(f, FRoot, DRIVE_FIXED));
        QCOMPARE(f.Form->FileView->Count(), 3);
    }
    view->selectionModel()->clear();
    view->selectionModel()->setCurrentIndex(
        framed ? view->model()->index(0, 0) : QModelIndex(), QItemSelectionModel::NoUpdate);
    QVERIFY(!view->selectionModel()->hasSelection());
    view->setFocus();
    QTest::keyClick(view, Qt::Key(key));

    const QModelIndex current = view->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList({current.siblingAtColumn(0)}));
    if (!inList) {
        QCOMPARE(f.Form->TreeView->selectedItems(), {f.Form->TreeView->currentItem()});
        return;
    }
    const QByteArray entry = f.Form->FileView->Item(current.row())->Data()->FileName;
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(PlayQueue->size(), 3);
    QCOMPARE(PlayQueue->at(QueueIndex), entry);
    // The four bytes are no audio: the file is opened, and refused.
    QVERIFY(!f.Boxes.isEmpty());
}

// Shift and Ctrl keep their meaning: Shift extends the selection from where
// it began, Ctrl moves only the focus frame; a plain key then selects only
// the entry it lands on.
void TestFileList::shiftAndCtrlKeepTheSelection() {
    MakeTree(FRoot, {"a.wav", "b.wav", "c.wav", "d.wav"});
    TFormFixture f;
    Select(f, AddDrive(f, FRoot, DRIVE_FIXED));
    TListView* list = f.Form->FileView;
    QCOMPARE(list->Count(), 4);
    list->setFocus();
    auto rows = [&] {
        QList<int> selected;
        for (const QModelIndex& i : list->selectionModel()->selectedRows())
            selected << i.row();
        std::sort(selected.begin(), selected.end());
        return selected;
    };
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(rows(), QList<int>({0}));
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(rows(), QList<int>({0, 1, 2}));
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(list->currentIndex().row(), 3);
    QCOMPARE(rows(), QList<int>({0, 1, 2}));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(rows(), QList<int>({3}));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(rows(), QList<int>({3}));
}

// A reader learns from an entry's description what its icon shows: the
// playing mark, the crossed-out mark, or nothing.
void TestFileList::entriesDescribeTheirMark() {
    MakeTree(FRoot, {"a.wav", "b.mp3", "c.mid"});
    TFormFixture f;
    Select(f, AddDrive(f, FRoot, DRIVE_FIXED));
    TListView* list = f.Form->FileView;
    QCOMPARE(list->Count(), 3);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table && table->tableInterface());
    auto description = [&](int row, int column) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("(no cell)");
    };
    // The loader crossed every entry out: four bytes are no audio.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < list->ColumnCount(); ++column)
            QCOMPARE(description(row, column), QStringLiteral("Nicht abspielbar"));
    // Marked as playing, and back to the plain icon.
    const struct {
        int Offset;
        QString Text;
    } marks[] = {{1, QStringLiteral("Wird wiedergegeben")}, {0, QString()}};
    for (const auto& mark : marks)
        for (int row = 0; row < 3; ++row) {
            TListItem* item = list->Item(row);
            item->SetIconIndex(3 * item->Data()->FileType + mark.Offset);
            QCOMPARE(description(row, 0), mark.Text);
        }
}

QTEST_MAIN(TestFileList)
#include "test_filelist.moc"

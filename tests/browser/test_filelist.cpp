// What each kind of tree node shows in the file list, and how a folder's
// audio files are listed.

#include "TreeFixture.h"

#include <QHeaderView>
#include <QTest>

class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { RemoveTree(FRoot); }
    void folderListsItsAudioFiles();
    void openFileStartsWithItsPlayIcon();
    void rootNodes();
    void playQueueNode();
    void vanishedFolder();
    void draggedWidthsSurviveSelection();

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
        QCOMPARE(item->text(1), QString());
        QCOMPARE(item->text(2), FileNameText(FRoot + e.Name));
        QCOMPARE(item->text(3), QString());
        QCOMPARE(info->Kind, quint8(0));
        QCOMPARE(info->FileType, e.Type);
        QCOMPARE(info->ImageIndex, e.Icon);
        QCOMPARE(info->PlayImageIndex, e.Icon + 1);
        QCOMPARE(item->IconIndex(), e.Icon);
        QCOMPARE(info->Length, -1);
        QCOMPARE(info->Size, qint64(-1));
        QVERIFY(!info->Broken);
        order << item->text(0);
    }
    // Ascending by name, ignoring case.
    QVERIFY(order.indexOf("a.b") < order.indexOf("B"));
    QVERIFY(order.indexOf("B") < order.indexOf("Song"));
    QVERIFY(order.indexOf("Song") < order.indexOf("t"));
}

void TestFileList::openFileStartsWithItsPlayIcon() {
    MakeTree(FRoot, {"Lied.mp3", "lied2.mp3", "Anders.wav"});
    TFormFixture f;
    CurrentFile->FileName = FRoot + "Lied.mp3";
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    Select(f, drive);
    TListView* list = f.Form->FileView;
    QCOMPARE(list->Count(), 3);
    QCOMPARE(list->Item(1)->text(0), QStringLiteral("Lied"));
    QCOMPARE(list->Item(1)->IconIndex(), 4);
    QCOMPARE(list->Item(0)->IconIndex(), 0);
    // The comparison is case-sensitive.
    CurrentFile->FileName = FRoot + "LIED2.mp3";
    Select(f, f.Root(0));
    Select(f, drive);
    QCOMPARE(list->Item(2)->IconIndex(), 3);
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

QTEST_MAIN(TestFileList)
#include "test_filelist.moc"

// The folder tree's lazy filling: one level of look-ahead, placeholders for
// removable drives, and what odd folders do to it.

#include "TreeFixture.h"

#include <QTest>

#include <unistd.h>

class TestTree : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { RemoveTree(FRoot); }
    void lookAheadOneLevel();
    void oddFolders();
    void removableDriveThroughPlaceholders();
    void removableDriveWithoutMedium();
    void foldersAreReadOnlyWhileChildless();
    void rereadingTheSelectedDriveSelectsIt();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FRoot;
};

void TestTree::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FRoot = QFile::encodeName(FDir->path()) + '/';
    MakeTree(FRoot, {"Musik/", "Musik/Rock/", "Musik/Rock/Alt/", "alt/", "Bilder/", ".versteckt/",
                     "file.wav"});
}

void TestTree::lookAheadOneLevel() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    QCOMPARE(drive->childCount(), 0);

    Expand(f, f.Root(0));
    // The drive was read; its folders were not.
    QCOMPARE(Captions(drive), QStringList({".versteckt", "alt", "Bilder", "Musik"}));
    QTreeWidgetItem* musik = ChildNamed(drive, "Musik");
    QCOMPARE(musik->childCount(), 0);
    const TTreeNodeInfo* info = NodeInfo(musik);
    QCOMPARE(info->Kind, quint8(nkFolder));
    QCOMPARE(info->DriveType, quint8(0));
    QCOMPARE(info->Path, FRoot + "Musik/");
    QCOMPARE(static_cast<TTreeNode*>(musik)->ImageIndex, 7);
    QCOMPARE(static_cast<TTreeNode*>(musik)->SelectedImageIndex, 8);

    Expand(f, drive);
    QCOMPARE(Captions(musik), QStringList({"Rock"}));
    QCOMPARE(NodeInfo(musik->child(0))->Path, FRoot + "Musik/Rock/");
    QCOMPARE(ChildNamed(drive, "alt")->childCount(), 0);
    // Rock's own folder waits for Musik to expand.
    QCOMPARE(musik->child(0)->childCount(), 0);
    Expand(f, musik);
    QCOMPARE(Captions(musik->child(0)), QStringList({"Alt"}));
}

void TestTree::oddFolders() {
    // A link loop, a link to a folder, a name that is not UTF-8, a folder
    // that cannot be read, a FIFO.
    QVERIFY(::symlink("loop", (FRoot + "loop").constData()) == 0);
    QVERIFY(::symlink("Musik", (FRoot + "zu-Musik").constData()) == 0);
    const QByteArray latin1 = "Gr\xfc\xdf"
                              "e/";
    MakeTree(FRoot, {latin1, latin1 + "innen/", "gesperrt/", "gesperrt/drin/"});
    QVERIFY(::mkfifo((FRoot + "fifo").constData(), 0644) == 0);
    ::chmod((FRoot + "gesperrt").constData(), 0);

    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    Expand(f, f.Root(0));
    Expand(f, drive);
    ::chmod((FRoot + "gesperrt").constData(), 0755);

    const QStringList captions = Captions(drive);
    QVERIFY(!captions.contains("loop"));
    QVERIFY(!captions.contains("fifo"));
    QVERIFY(captions.contains("zu-Musik"));
    QCOMPARE(ChildNamed(drive, "zu-Musik")->childCount(), 1);
    // The odd name is shown with replacement characters, but its path keeps
    // the bytes and leads to the folder.
    QTreeWidgetItem* odd = nullptr;
    for (int i = 0; i < drive->childCount(); ++i)
        if (NodeInfo(drive->child(i))->Path == FRoot + latin1)
            odd = drive->child(i);
    QVERIFY(odd);
    QVERIFY(IsFolder(NodeInfo(odd)->Path));
    QCOMPARE(Captions(odd), QStringList({"innen"}));
    QVERIFY(IsFolder(NodeInfo(odd->child(0))->Path));
    QTreeWidgetItem* locked = ChildNamed(drive, "gesperrt");
    QVERIFY(locked);
    if (::geteuid() != 0)
        QCOMPARE(locked->childCount(), 0);
}

void TestTree::removableDriveThroughPlaceholders() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_REMOVABLE);
    auto isPlaceholder = [](QTreeWidgetItem* node) {
        return node->text(0).isEmpty() && NodeInfo(node)->Path == "?" &&
               NodeInfo(node)->Kind == nkFolder && static_cast<TTreeNode*>(node)->ImageIndex == 0;
    };

    // Expanding the computer does not read the drive: it gets a placeholder,
    // one more at every expansion.
    Expand(f, f.Root(0));
    QCOMPARE(drive->childCount(), 1);
    QVERIFY(isPlaceholder(drive->child(0)));
    Expand(f, f.Root(0));
    QCOMPARE(drive->childCount(), 2);

    // Expanding the drive reads it: both placeholders go, the folders come,
    // without look-ahead.
    Expand(f, drive);
    QCOMPARE(Captions(drive), QStringList({".versteckt", "alt", "Bilder", "Musik"}));
    QCOMPARE(ChildNamed(drive, "Musik")->childCount(), 0);
    QVERIFY(drive->isExpanded());

    // Expanding it again looks ahead into its folders.
    Expand(f, drive);
    QCOMPARE(ChildNamed(drive, "Musik")->childCount(), 1);

    // A changed medium: the next computer expansion adds a placeholder after
    // the folders, and the drive's next expansion reads it afresh.
    MakeTree(FRoot, {"Neu/"});
    Expand(f, f.Root(0));
    QCOMPARE(drive->childCount(), 5);
    QVERIFY(isPlaceholder(drive->child(4)));
    Expand(f, drive);
    QCOMPARE(Captions(drive), QStringList({".versteckt", "alt", "Bilder", "Musik", "Neu"}));
    QCOMPARE(ChildNamed(drive, "Musik")->childCount(), 0);
}

void TestTree::removableDriveWithoutMedium() {
    TFormFixture f;
    QTreeWidget* tree = f.Form->TreeView;
    QTreeWidgetItem* drive = AddDrive(f, FRoot + "medium/", DRIVE_REMOVABLE);
    Expand(f, f.Root(0));
    QCOMPARE(drive->childCount(), 1);
    // Reading the empty drive deletes its placeholder, which also collapses it.
    tree->expandItem(drive);
    QCOMPARE(drive->childCount(), 0);
    QVERIFY(!drive->isExpanded());

    // The next expansion of the computer gives it a placeholder under a
    // collapsed drive: an expand button and no empty row.
    Expand(f, f.Root(0));
    QCOMPARE(drive->childCount(), 1);
    QVERIFY(!drive->isExpanded());
    QVERIFY(tree->visualItemRect(drive->child(0)).isEmpty());

    // A medium inserted later is read by a single expansion.
    MakeTree(FRoot, {"medium/", "medium/Musik/"});
    tree->expandItem(drive);
    QVERIFY(drive->isExpanded());
    QCOMPARE(Captions(drive), QStringList({"Musik"}));
    QCOMPARE(ChildNamed(drive, "Musik")->childCount(), 0);
}

void TestTree::foldersAreReadOnlyWhileChildless() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_FIXED);
    Expand(f, f.Root(0));
    Expand(f, drive);
    QTreeWidgetItem* alt = ChildNamed(drive, "alt");
    QTreeWidgetItem* musik = ChildNamed(drive, "Musik");
    QCOMPARE(alt->childCount(), 0);

    MakeTree(FRoot, {"alt/neu/", "Musik/Jazz/"});
    Expand(f, drive);
    // A childless folder is read at every look-ahead; one with children is not.
    QCOMPARE(Captions(alt), QStringList({"neu"}));
    QCOMPARE(Captions(musik), QStringList({"Rock"}));
}

void TestTree::rereadingTheSelectedDriveSelectsIt() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FRoot, DRIVE_REMOVABLE);
    Expand(f, f.Root(0));
    Expand(f, drive);
    QTreeWidgetItem* bilder = ChildNamed(drive, "Bilder");
    f.Form->TreeView->setCurrentItem(bilder);
    QCOMPARE(f.Form->FileView->Count(), 0);

    // Re-reading the drive deletes the selected folder: the drive becomes
    // the selection and shows its own files.
    Expand(f, f.Root(0));
    Expand(f, drive);
    QCOMPARE(f.Form->TreeView->currentItem(), drive);
    QTRY_COMPARE(f.Form->FileView->Count(), 1);
    QCOMPARE(f.Form->FileView->Item(0)->text(0), QStringLiteral("file"));
}

QTEST_MAIN(TestTree)
#include "test_tree.moc"

// The tree and the list on a share whose server went away: selecting and
// expanding a folder that never answers comes back within the deadline, with
// the window answering meanwhile, and shows what a folder that cannot be
// entered shows; what the user does meanwhile waits for its turn or ends the
// wait. The loader on a share: a slow one gives what the local disk gives, a
// dead one holds up no file of another file system.

#include "MediaFixture.h"
#include "ShareFixture.h"
#include "ShareTree.h"
#include "StuckCalls.h"
#include "TreeFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

// Counts the passes of the event loop while it lives.
class TTicks {
public:
    TTicks() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { ++Count; });
        FTimer.start();
    }
    int Count = 0;

private:
    QTimer FTimer;
};

} // namespace

class TestShareBrowser : public QObject {
    Q_OBJECT

private slots:
    void init();
    void deadFolderSelectedAndExpanded();
    void filesThatDoNotAnswer();
    void laterSelectionEndsTheWait();
    void expansionMeanwhileWaitsItsTurn();
    void slowShareSizesRunToTheirEnd();
    void deadShareHoldsUpNoLocalFile();

private:
    std::unique_ptr<TShareFixture> FShare;
};

void TestShareBrowser::init() {
    FShare = std::make_unique<TShareFixture>();
    QVERIFY2(FShare->Error.isEmpty(), qPrintable(FShare->Error));
}

void TestShareBrowser::deadFolderSelectedAndExpanded() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FShare->Root, DRIVE_REMOTE);
    Expand(f, f.Root(0));
    QCOMPARE(Captions(drive), QStringList({"dead", "slow", "stale"}));
    QTreeWidgetItem* dead = ChildNamed(drive, "dead");

    // Expanding the drive looks into it: no expansion mark, no message. The
    // slow folder next to it is refused while the dead one is stuck.
    {
        TTicks ticks;
        QElapsedTimer clock;
        clock.start();
        Expand(f, drive);
        QVERIFY2(clock.elapsed() < WithinDeadlineMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(ticks.Count > 10); // the window answered meanwhile
    }
    QVERIFY(drive->isExpanded());
    QCOMPARE(dead->childCount(), 0);
    QCOMPARE(ChildNamed(drive, "slow")->childCount(), 0);
    FShare->Release();
    QVERIFY(NoneStuck());

    // Selecting it: an empty list, no message, and the window answered.
    {
        TTicks ticks;
        QElapsedTimer clock;
        clock.start();
        f.Form->TreeView->setCurrentItem(dead);
        QVERIFY2(clock.elapsed() < WithinDeadlineMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(TFileSystemCalls::StuckCount(), 1); // it was asked, and did not answer
        QVERIFY(ticks.Count > 10);
    }
    QCOMPARE(f.Form->FileView->Count(), 0);
    QVERIFY(f.Boxes.isEmpty());
    FShare->Release();
    QVERIFY(NoneStuck());
}

void TestShareBrowser::filesThatDoNotAnswer() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FShare->Root, DRIVE_REMOTE);
    Expand(f, f.Root(0));
    Expand(f, drive); // its look into the dead folder is over before the selection
    FShare->Release();
    QVERIFY(NoneStuck());

    // The folder lists; its files answer neither size nor length. The first
    // probe waits out the deadline, every later one is refused at once.
    TTicks ticks;
    QElapsedTimer clock;
    clock.start();
    f.Form->TreeView->setCurrentItem(ChildNamed(drive, "stale"));
    QVERIFY2(clock.elapsed() < WithinDeadlineMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticks.Count > 10);
    TListView* list = f.Form->FileView;
    QCOMPARE(list->Count(), 2);
    const int crossedOut[] = {2, 5}; // Lied.wav, Titel.mp3
    for (int i = 0; i < 2; ++i) {
        const TListItemInfo* info = list->Item(i)->Data();
        QCOMPARE(info->Size, qint64(-1));
        QCOMPARE(list->Item(i)->text(3), QString());
        QCOMPARE(info->Length, -1);
        QCOMPARE(list->Item(i)->text(1), QString());
        QVERIFY(info->Broken);
        QCOMPARE(info->ImageIndex, crossedOut[i]);
    }
    QVERIFY(f.Boxes.isEmpty());
    FShare->Release();
    QVERIFY(NoneStuck());
}

void TestShareBrowser::laterSelectionEndsTheWait() {
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, FShare->Root, DRIVE_REMOTE);
    Expand(f, f.Root(0));
    // The drive open (the tree opens it to show its selected folder), its
    // look into the dead folder over.
    Expand(f, drive);
    FShare->Release();
    QVERIFY(NoneStuck());
    QTreeWidgetItem* queue = f.Root(1);
    const unsigned before = SelectionCount;
    // The user picks the play queue while the dead folder is being listed:
    // the dead folder's wait ends then, and its (empty) result never shows.
    QTimer::singleShot(100, f.Form, [&] { f.Form->TreeView->setCurrentItem(queue); });
    QElapsedTimer clock;
    clock.start();
    f.Form->TreeView->setCurrentItem(ChildNamed(drive, "dead"));
    QVERIFY2(clock.elapsed() < TFileSystemCalls::DeadlineMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.Form->TreeView->currentItem(), queue);
    QCOMPARE(SelectionCount, before + 2);
    FShare->Release();
    QVERIFY(NoneStuck());
}

void TestShareBrowser::expansionMeanwhileWaitsItsTurn() {
    QTemporaryDir dir;
    const QByteArray local = QFile::encodeName(dir.path()) + '/';
    MakeTree(local, {"A/", "A/innen/", "B/"});
    TFormFixture f;
    QTreeWidgetItem* share = AddDrive(f, FShare->Root, DRIVE_REMOTE);
    // A second drive, expanded by the user while the share's pass waits.
    QTreeWidgetItem* other = AddDrive(f, local, DRIVE_FIXED);
    Expand(f, f.Root(0));
    QCOMPARE(Captions(other), QStringList({"A", "B"}));
    bool nestedSawWaitingPass = false;
    QTimer::singleShot(100, f.Form, [&] {
        f.Form->TreeView->expandItem(other);
        // Not yet: the share's pass is still waiting.
        nestedSawWaitingPass = ChildNamed(other, "A")->childCount() == 0;
    });
    Expand(f, share);
    QVERIFY(nestedSawWaitingPass);
    // Its turn came after the share's pass.
    QCOMPARE(Captions(ChildNamed(other, "A")), QStringList({"innen"}));
    QVERIFY(other->isExpanded());
    FShare->Release();
    QVERIFY(NoneStuck());
}

void TestShareBrowser::slowShareSizesRunToTheirEnd() {
    // Every call takes a fortieth of the deadline, the sizes of the whole
    // folder more than a deadline: they are taken to the last because each
    // call answers in time. Once they are in, the run is ended (the lengths
    // of these files, which hold zeros, would take long and tell nothing).
    constexpr int Entries = 10;
    TShareFixture share(Entries, TFileSystemCalls::DeadlineMs / 40);
    QVERIFY2(share.Error.isEmpty(), qPrintable(share.Error));
    TFormFixture f;
    QTreeWidgetItem* drive = AddDrive(f, share.Slow(), DRIVE_REMOTE);
    TListView* list = f.Form->FileView;
    qint64 sizesAfter = -1;
    QMap<QByteArray, qint64> sizes; // by name
    QElapsedTimer clock;
    TTicks ticks;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sizesAfter >= 0 || list->Count() == 0)
            return;
        for (int i = 0; i < list->Count(); ++i)
            if (list->Item(i)->text(3).isEmpty())
                return;
        sizesAfter = clock.elapsed();
        for (int i = 0; i < list->Count(); ++i) {
            const TListItemInfo* info = list->Item(i)->Data();
            sizes[info->FileName.mid(info->FileName.lastIndexOf('/') + 1)] = info->Size;
        }
        f.Form->TreeView->setCurrentItem(f.Root(1));
    });
    watch.start();
    clock.start();
    f.Form->TreeView->setCurrentItem(drive);
    watch.stop();
    QVERIFY2(sizesAfter > TFileSystemCalls::DeadlineMs,
             qPrintable(QStringLiteral("sizes in after %1 ms: they must take longer than the "
                                       "deadline for this test to mean anything")
                            .arg(sizesAfter)));
    QVERIFY(ticks.Count > 10);
    QCOMPARE(TFileSystemCalls::StuckCount(), 0);
    // The sizes the share gives.
    int audio = 0;
    for (const TShareEntry& e : SlowEntries(Entries)) {
        const QByteArray name = QByteArray::fromStdString(e.Name);
        if (e.Folder || name.endsWith(".txt"))
            continue;
        ++audio;
        QCOMPARE(sizes.value(name, -2), e.Size);
    }
    QCOMPARE(sizes.size(), audio);
}

void TestShareBrowser::deadShareHoldsUpNoLocalFile() {
    // A play queue of files from the local disk and from the share's folder
    // whose files never answer, in turn: the share's files give up at their
    // deadline (the first one) or at once, the local ones are measured.
    QTemporaryDir dir;
    const QByteArray local = QFile::encodeName(dir.path()) + '/';
    Fixtures::TWave wave;
    wave.Rate = 8000;
    wave.Channels = 1;
    wave.Frames = 8000 * 2;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        QVERIFY(Fixtures::WriteFile(local + name, Fixtures::WaveBytes(wave)));
    TFormFixture f;
    *PlayQueue = {local + "a.wav", FShare->Stale() + "Lied.wav", local + "b.wav",
                  FShare->Stale() + "Titel.mp3", local + "c.wav"};
    TTicks ticks;
    QElapsedTimer clock;
    clock.start();
    f.Form->TreeView->setCurrentItem(f.Root(1));
    QVERIFY2(clock.elapsed() < WithinDeadlineMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticks.Count > 10);
    TListView* list = f.Form->FileView;
    QCOMPARE(list->Count(), 5);
    const qint64 localSize = Fixtures::WaveBytes(wave).size();
    for (int i = 0; i < 5; ++i) {
        const TListItemInfo* info = list->Item(i)->Data();
        const bool onShare = i % 2 == 1;
        QCOMPARE(info->Size, onShare ? qint64(-1) : localSize);
        QCOMPARE(info->Length, onShare ? -1 : 2000);
        QCOMPARE(info->Broken, onShare);
    }
    FShare->Release();
    QVERIFY(NoneStuck());
}

QTEST_MAIN(TestShareBrowser)
#include "test_share.moc"

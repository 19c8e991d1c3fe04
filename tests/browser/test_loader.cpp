// The deferred metadata loader: sizes before lengths, the window answering
// between entries, broken entries crossed out, and the end of a run on a
// new selection or the window's close.

#include "MediaFixture.h"
#include "TreeFixture.h"
#include "Timer.h"

#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

// Runs a check at every pump of the loader until stopped.
class TPumpSpy : public QObject {
public:
    explicit TPumpSpy(std::function<void()> each) : FEach(std::move(each)) { startTimer(0); }

protected:
    void timerEvent(QTimerEvent*) override { FEach(); }

private:
    std::function<void()> FEach;
};

QByteArray Wave(int ms) {
    Fixtures::TWave wave;
    wave.Rate = 8000;
    wave.Channels = 1;
    wave.Frames = 8 * ms;
    return Fixtures::WaveBytes(wave);
}

} // namespace

class TestLoader : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { RemoveTree(FRoot); }
    void sizesFirstThenLengths();
    void openFileNumbersAreReused();
    void newSelectionEndsTheRun();
    void closeEndsTheRun();
    void emptyList();
    void longProbeKeepsTheWindowAnswering_data();
    void longProbeKeepsTheWindowAnswering();

private:
    void Folder(const QByteArray& sub, int files) {
        MakeTree(FRoot, {sub + '/'});
        for (int i = 0; i < files; ++i)
            QVERIFY(Fixtures::WriteFile(FRoot + sub + "/t" + QByteArray::number(i) + ".wav",
                                        Wave(1000 + 1000 * i)));
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FRoot;
};

void TestLoader::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FRoot = QFile::encodeName(FDir->path()) + '/';
}

void TestLoader::sizesFirstThenLengths() {
    Folder("a", 3);
    QVERIFY(Fixtures::WriteFile(FRoot + "a/x.mp3", QByteArray(3000, 'x'))); // no MP3 at all
    TFormFixture f;
    f.Form->Timer->SetEnabled(false);
    TListView* list = f.Form->FileView;
    QStringList pumps; // sizes and lengths filled at every pump
    TPumpSpy spy([&] {
        int sizes = 0, lengths = 0;
        for (int i = 0; i < list->Count(); ++i) {
            sizes += !list->Item(i)->text(3).isEmpty();
            lengths += list->Item(i)->Data()->Length != -1 || list->Item(i)->Data()->Broken;
        }
        // Pumps before the first size (the listing and the first probe may
        // pump while they wait for the disk) show nothing yet.
        const QString state = QStringLiteral("%1/%2").arg(sizes).arg(lengths);
        if (state != QStringLiteral("0/0") && (pumps.isEmpty() || pumps.back() != state))
            pumps << state;
    });
    f.Form->TreeView->setCurrentItem(AddDrive(f, FRoot + "a/", DRIVE_FIXED));
    QCOMPARE(pumps, QStringList({"1/0", "2/0", "3/0", "4/0", "4/1", "4/2", "4/3", "4/4"}));

    const QStringList lengths = {"0:01", "0:02", "0:03", ""};
    for (int i = 0; i < 4; ++i) {
        const TListItemInfo* info = list->Item(i)->Data();
        QCOMPARE(list->Item(i)->text(1), lengths[i]);
        QCOMPARE(info->Broken, i == 3);
        QCOMPARE(list->Item(i)->text(3), SizeToText(info->Size));
    }
    // The broken MP3 shows the crossed-out MP3 icon.
    QCOMPARE(list->Item(3)->IconIndex(), 5);
    QCOMPARE(list->Item(3)->Data()->PlayImageIndex, 5);
    QCOMPARE(list->Item(0)->IconIndex(), 0);
}

void TestLoader::openFileNumbersAreReused() {
    Folder("a", 2);
    TFormFixture f;
    CurrentFile->FileName = FRoot + "a/t1.wav";
    CurrentFile->Size = 1234;
    CurrentFile->Length = 4321;
    f.Form->TreeView->setCurrentItem(AddDrive(f, FRoot + "a/", DRIVE_FIXED));
    TListItem* item = f.Form->FileView->Item(1);
    QCOMPARE(item->text(3), SizeToText(1234));
    QCOMPARE(item->text(1), QStringLiteral("0:04"));
    // A length of -1 taken over crosses the entry out.
    CurrentFile->Length = -1;
    f.Form->TreeView->setCurrentItem(f.Root(0));
    f.Form->TreeView->setCurrentItem(f.Root(0)->child(0));
    QVERIFY(f.Form->FileView->Item(1)->Data()->Broken);
}

void TestLoader::newSelectionEndsTheRun() {
    Folder("alt", 4);
    Folder("neu", 2);
    TFormFixture f;
    TListView* list = f.Form->FileView;
    QTreeWidgetItem* alt = AddDrive(f, FRoot + "alt/", DRIVE_FIXED);
    QTreeWidgetItem* neu = AddDrive(f, FRoot + "neu/", DRIVE_FIXED);
    int lengthsBefore = -1;
    bool switched = false;
    TPumpSpy spy([&] {
        // Once the first length of the old folder is in, another node is chosen.
        if (!switched && list->Count() == 4 && list->Item(0)->Data()->Length != -1) {
            switched = true;
            f.Form->TreeView->setCurrentItem(neu);
            lengthsBefore = 0;
            for (int i = 0; i < list->Count(); ++i)
                lengthsBefore += list->Item(i)->Data()->Length != -1;
        }
    });
    f.Form->TreeView->setCurrentItem(alt);
    QVERIFY(switched);
    // The nested run loaded the new list completely; the old run ended
    // without touching it.
    QCOMPARE(lengthsBefore, 2);
    QCOMPARE(list->Count(), 2);
    QCOMPARE(list->Item(0)->text(1), QStringLiteral("0:01"));
    QCOMPARE(list->Item(1)->text(1), QStringLiteral("0:02"));
    QVERIFY(!StopLoading);
}

void TestLoader::closeEndsTheRun() {
    Folder("a", 4);
    TFormFixture f;
    TListView* list = f.Form->FileView;
    bool closed = false;
    TPumpSpy spy([&] {
        if (!closed && list->Count() == 4 && !list->Item(1)->text(3).isEmpty()) {
            closed = true;
            f.Form->close();
        }
    });
    f.Form->TreeView->setCurrentItem(AddDrive(f, FRoot + "a/", DRIVE_FIXED));
    QVERIFY(closed);
    QVERIFY(StopLoading);
    QCOMPARE(list->Item(2)->text(3), QString());
    QCOMPARE(list->Item(0)->Data()->Length, -1);
}

void TestLoader::emptyList() {
    MakeTree(FRoot, {"leer/"});
    TFormFixture f;
    StopLoading = true;
    f.Form->TreeView->setCurrentItem(AddDrive(f, FRoot + "leer/", DRIVE_FIXED));
    QVERIFY(!StopLoading);
    QCOMPARE(f.Form->FileView->Count(), 0);
}

// An MP3 whose frames must be walked (the bitrate changes, no Xing header)
// and that goes on for 400 MB (a hole, no disk space): its probe pumps while
// it walks, and a new selection or the window's close ends it there.
void TestLoader::longProbeKeepsTheWindowAnswering_data() {
    QTest::addColumn<QString>("during");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("new selection") << "select";
    QTest::newRow("close") << "close";
}

void TestLoader::longProbeKeepsTheWindowAnswering() {
    QFETCH(QString, during);
    Folder("a", 1);
    Folder("neu", 2);
    QByteArray frames;
    for (int i = 0; i < 6; ++i)
        frames += QByteArray(i % 2 ? "\xFF\xFB\xA0\x64" : "\xFF\xFB\x90\x64", 4) +
                  QByteArray((i % 2 ? 522 : 417) - 4, '\0');
    const QByteArray mp3 = FRoot + "a/u.mp3"; // listed after t0.wav
    QVERIFY(Fixtures::WriteFile(mp3, frames));
    QCOMPARE(::truncate(mp3.constData(), 400LL << 20), 0);
    QVERIFY(Fixtures::WriteFile(FRoot + "a/v.wav", Wave(2000)));

    TFormFixture f;
    f.Form->Timer->SetEnabled(false);
    TListView* list = f.Form->FileView;
    QTreeWidgetItem* neu = AddDrive(f, FRoot + "neu/", DRIVE_FIXED);
    int pumpsDuringProbe = 0;
    TPumpSpy spy([&] {
        if (list->Count() != 3 || list->Item(0)->Data()->Length == -1 ||
            list->Item(1)->Data()->Length != -1)
            return;
        if (++pumpsDuringProbe == 3 && during == "select")
            f.Form->TreeView->setCurrentItem(neu);
        else if (pumpsDuringProbe == 3 && during == "close")
            f.Form->close();
    });
    f.Form->TreeView->setCurrentItem(AddDrive(f, FRoot + "a/", DRIVE_FIXED));
    QVERIFY2(pumpsDuringProbe >= 3, qPrintable(QString::number(pumpsDuringProbe)));
    if (during == "nothing") {
        // Six frames of 1152 samples at 44100 Hz, then nothing.
        QCOMPARE(list->Item(1)->Data()->Length, 157);
        QVERIFY(!list->Item(1)->Data()->Broken);
        QCOMPARE(list->Item(2)->text(1), QStringLiteral("0:02"));
    } else if (during == "select") {
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->Item(1)->text(1), QStringLiteral("0:02"));
    } else {
        QVERIFY(StopLoading);
        QCOMPARE(list->Item(1)->Data()->Length, -1);
        QVERIFY(!list->Item(1)->Data()->Broken);
        QCOMPARE(list->Item(2)->Data()->Length, -1);
    }
    QFile::remove(QFile::decodeName(mp3));
}

QTEST_MAIN(TestLoader)
#include "test_loader.moc"

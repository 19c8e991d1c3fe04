// Listings, sizes, lengths and the player's open on a share: a folder that
// never answers counts as one that cannot be entered (a file in it as one
// that cannot be read), within the deadline, and holds up no later call for
// longer than that; a slow folder lists exactly as the same folder on a local
// disk.

#include "Exceptions.h"
#include "FileExt.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "ShareFixture.h"
#include "ShareTree.h"
#include "StuckCalls.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void OpenInPlayer(const QByteArray& path) {
    TMediaPlayer player;
    player.AudioSink = "fakesink";
    player.FileName = path;
    player.Open();
}

// The share's slow folder made on the local disk.
void MakeLocalCopy(const QByteArray& folder, int files) {
    for (const TShareEntry& e : SlowEntries(files)) {
        const QByteArray path = folder + QByteArray::fromStdString(e.Name);
        if (e.Folder) {
            ::mkdir(path.constData(), 0755);
            continue;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, e.Size), 0);
        ::close(fd);
    }
}

} // namespace

class TestShare : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deadFolderCannotBeEntered_data();
    void deadFolderCannotBeEntered();
    void deadShareIsTriedAgainOnceItAnswers();
    void slowFolderListsAsOnLocalDisk();
};

void TestShare::initTestCase() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        QFAIL("the tests' share needs /dev/fuse (and root)");
}

void TestShare::deadFolderCannotBeEntered_data() {
    QTest::addColumn<QByteArray>("call");
    QTest::newRow("files") << QByteArray("GetFiles");
    QTest::newRow("subfolders") << QByteArray("GetSubFolders");
    QTest::newRow("size") << QByteArray("ProbeFileSize");
    QTest::newRow("length") << QByteArray("ProbeMediaLength");
    QTest::newRow("player's open") << QByteArray("Open");
    QTest::newRow("files with a pump") << QByteArray("GetFiles+pump");
}

void TestShare::deadFolderCannotBeEntered() {
    QFETCH(QByteArray, call);
    TShareFixture share;
    QVERIFY2(share.Error.isEmpty(), qPrintable(share.Error));
    int pumps = 0;
    const TWaitPump pump = [&pumps] { return ++pumps > 0; };

    // The first call waits out the deadline; while it is stuck, every other
    // call into the share comes back at once with the same answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        if (call == "GetFiles")
            QCOMPARE(GetFiles(share.Dead()), std::nullopt);
        else if (call == "GetFiles+pump")
            QCOMPARE(GetFiles(share.Dead(), pump), std::nullopt);
        else if (call == "GetSubFolders")
            QCOMPARE(GetSubFolders(share.Dead()), QByteArrayList());
        else if (call == "ProbeFileSize")
            QCOMPARE(ProbeFileSize(share.Dead() + "Titel.mp3"), -1);
        else if (call == "ProbeMediaLength")
            QCOMPARE(ProbeMediaLength(share.Dead() + "Titel.mp3"), -1);
        else
            QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, OpenInPlayer(share.Dead() + "Titel.mp3"));
        const qint64 took = clock.elapsed();
        QVERIFY2(took < WithinDeadlineMs, qPrintable(QString::number(took)));
        QCOMPARE(TFileSystemCalls::StuckCount(), 1);
    }
    // The live part of the share is refused too while the call is stuck.
    QCOMPARE(GetSubFolders(share.Root), QByteArrayList());
    if (call.endsWith("+pump"))
        QVERIFY(pumps > 10); // the caller's window was answered meanwhile
    share.Release();
    QVERIFY(NoneStuck());
}

void TestShare::deadShareIsTriedAgainOnceItAnswers() {
    TShareFixture share;
    QVERIFY2(share.Error.isEmpty(), qPrintable(share.Error));
    QCOMPARE(GetSubFolders(share.Root), QByteArrayList({"dead", "slow", "stale"}));
    QCOMPARE(GetFiles(share.Dead()), std::nullopt);
    share.Release();
    QVERIFY(NoneStuck());
    QCOMPARE(GetSubFolders(share.Root), QByteArrayList({"dead", "slow", "stale"}));
}

void TestShare::slowFolderListsAsOnLocalDisk() {
    // Each call takes a twentieth of the deadline and the listing as a whole
    // more than a deadline: it runs to its end because its calls keep
    // answering.
    constexpr int Files = 100;
    constexpr int DelayMs = TFileSystemCalls::DeadlineMs / 20;
    TShareFixture share(Files, DelayMs);
    QVERIFY2(share.Error.isEmpty(), qPrintable(share.Error));
    QTemporaryDir dir;
    const QByteArray local = QFile::encodeName(dir.path()) + '/';
    MakeLocalCopy(local, Files);

    QElapsedTimer clock;
    clock.start();
    const std::optional<QByteArrayList> files = GetFiles(share.Slow());
    const qint64 took = clock.elapsed();
    QVERIFY(files);
    QVERIFY2(took > TFileSystemCalls::DeadlineMs,
             qPrintable(QStringLiteral("%1 ms, %2 files: the listing must outlast the deadline "
                                       "for this test to mean anything")
                            .arg(took)
                            .arg(files->size())));
    QCOMPARE(files->size(), Files - Files / 50); // the subfolders are no files
    QCOMPARE(*files, *GetFiles(local));
    QCOMPARE(GetSubFolders(share.Slow()), GetSubFolders(local));

    // Sizes as on the local disk, the empty file included.
    for (const QByteArray& name : files->mid(0, 5) + QByteArrayList{"titel 0000.mp3"})
        QCOMPARE(ProbeFileSize(share.Slow() + name), ProbeFileSize(local + name));
    QCOMPARE(TFileSystemCalls::StuckCount(), 0);
}

QTEST_GUILESS_MAIN(TestShare)
#include "test_share.moc"

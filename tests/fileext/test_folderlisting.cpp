// Listing the subfolders and files of a folder, and measuring files.

#include "FileExt.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Creates the file, or empties an existing one, and sets its size without writing data. The
// descriptor is closed before the result is checked, because a failing QVERIFY2 returns at once.
void MakeFile(const QByteArray& path, qint64 size = 0) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const bool sized = ::ftruncate(fd, size) == 0; // sparse, so big sizes cost nothing
    ::close(fd);
    QVERIFY2(sized, path.constData());
}

void MakeFolder(const QByteArray& path) {
    QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData());
}

// The target is stored as given and not looked up, so dangling links and loops can be made. A
// relative target counts from the folder the link is in, not from the working directory.
void MakeLink(const QByteArray& target, const QByteArray& path) {
    QVERIFY2(::symlink(target.constData(), path.constData()) == 0, path.constData());
}

void MakeFifo(const QByteArray& path) {
    QVERIFY2(::mkfifo(path.constData(), 0644) == 0, path.constData());
}

// Binding is what creates the socket file; nothing needs to listen on it.
void MakeSocket(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves at least one byte of the zeroed sun_path after the copied text, so the
    // path stays terminated. A very long temporary path fails here.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    QVERIFY2(bound, path.constData());
}

// Ends in a slash because names are appended directly and because the listings expect it: without
// it they find no entries to name.
QByteArray FolderPath(const QTemporaryDir& dir) {
    return QFile::encodeName(dir.path()) + '/';
}

// The open and close events of one file while a probe runs.
struct OpenEvents {
    // Set to -1 by WatchProbe when inotify cannot be used; callers have to check for that before
    // they trust any of the counts.
    int Opens = 0;
    int WritableCloses = 0;
    int ReadOnlyCloses = 0;
};

// Measures the file while inotify watches it, then counts what happened. The size is filled in
// even when inotify fails, so callers can still check it.
OpenEvents WatchProbe(const QByteArray& path, qint64& size) {
    OpenEvents events;
    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for another event.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch has to stand before the probe runs, since inotify reports only what happens after
    // it was added.
    if (fd < 0 || ::inotify_add_watch(fd, path.constData(),
                                      IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        qWarning("inotify unavailable");
        events.Opens = -1;
        size = ProbeFileSize(path);
        return events;
    }
    size = ProbeFileSize(path);
    // The buffer is read through inotify_event pointers and therefore needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        // One read can return several events of different lengths. Each is a fixed header followed
        // by len bytes of name, so the step is the sum of both.
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            events.Opens += (event->mask & IN_OPEN) != 0;
            events.WritableCloses += (event->mask & IN_CLOSE_WRITE) != 0;
            events.ReadOnlyCloses += (event->mask & IN_CLOSE_NOWRITE) != 0;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(fd);
    return events;
}

} // namespace

// FMixed is filled once by initTestCase and only read afterwards. Tests that need other contents
// make a temporary folder of their own, so the exact lists expected for FMixed stay valid whatever
// the order of the tests.
class TestFolderListing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void subFoldersInListedOrder();
    void filesInListedOrder();
    void smallFolders();
    void manyLinksAskedAtOnce();
    void notAFolder_data();
    void notAFolder();
    void unreadableFolder();
    void nameThatIsNotUtf8();
    void busyFromTheHundredthEntry_data();
    void busyFromTheHundredthEntry();

    void fileSize_data();
    void fileSize();
    void sizeTakenWithReadAccessOnly();
    void fifoNeverOpened();

private:
    // One folder holding every kind of entry.
    QTemporaryDir FMixed;
    QByteArray FMixedPath;
};

// Also sets the German default locale for the whole run; nothing here sets it back. Adding an
// entry to this folder changes the lists expected by subFoldersInListedOrder and
// filesInListedOrder.
void TestFolderListing::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(FMixed.isValid());
    const QByteArray d = FMixedPath = FolderPath(FMixed);
    // "d.mp3" is a folder with a music file's name, so a listing that went by the ending would put
    // it among the files.
    for (const char* name : {"Musik", "alt", "Bilder", ".versteckt", "a", "a b", "d.mp3"})
        MakeFolder(d + name);
    MakeFile(d + "b.mp3", 3);
    // The two names differ only in case but have different sizes, so measuring the wrong one would
    // show.
    MakeFile(d + "A.wav", 5);
    MakeFile(d + "a.wav", 7);
    MakeFile(d + "c.MID");
    // Four separate files, which needs a temporary folder on a case-sensitive file system.
    for (const char* name : {"x.mp3", "X.MP3", "x.MP3", "X.mp3"})
        MakeFile(d + name);
    MakeFile(d + ".hidden.mp3");
    MakeFile(d + "Musik/inside.mp3");
    MakeLink("b.mp3", d + "link.mp3");
    MakeLink("Bilder", d + "zu Bildern");
    MakeLink(".", d + "self"); // a folder that contains itself
    MakeLink("nowhere.mp3", d + "dangling.mp3");
    MakeLink("loop2.mp3", d + "loop1.mp3");
    MakeLink("loop1.mp3", d + "loop2.mp3");
    MakeLink("/dev/null", d + "null.mp3");
    MakeFifo(d + "pipe.mp3");
    MakeSocket(d + "sock.mp3");
}

// Links to folders count as folders, so "self" and "zu Bildern" appear, and hidden folders are
// listed too. With the brackets, "a b" and "a" are decided by a space (0x20) against "]" (0x5D).
// Case is ignored: "alt" stands before "Bilder".
void TestFolderListing::subFoldersInListedOrder() {
    // Folders go by their bracketed text, so "[a b]" comes before "[a]".
    const QByteArrayList expected{".versteckt", "a b",   "a",    "alt",       "Bilder",
                                  "d.mp3",      "Musik", "self", "zu Bildern"};
    QCOMPARE(GetSubFolders(FMixedPath), expected);
}

// Only regular files and links to them appear; the dangling link, the loops, the device, the FIFO
// and the socket are left out despite their .mp3 names. In the tie among the four x.mp3 spellings
// capitals come first, as "X" is 0x58 and "x" is 0x78.
void TestFolderListing::filesInListedOrder() {
    // Names equal but for case go by their bytes.
    const QByteArrayList expected{".hidden.mp3", "A.wav", "a.wav", "b.mp3", "c.MID",
                                  "link.mp3",    "X.MP3", "X.mp3", "x.MP3", "x.mp3"};
    QCOMPARE(GetFiles(FMixedPath), expected);
    // inside.mp3 is missing from the list above, since a listing does not descend into subfolders.
    QCOMPARE(GetFiles(FMixedPath + "Musik/"), QByteArrayList{"inside.mp3"});
    // The link points to its own folder, so following it twice leads back to the same files.
    QCOMPARE(GetFiles(FMixedPath + "self/self/"), expected);
}

// An empty folder has to give an empty list, which is not the same as no list: an empty optional
// would fail these comparisons.
void TestFolderListing::smallFolders() {
    QTemporaryDir dir;
    const QByteArray d = FolderPath(dir);
    MakeFolder(d + "empty");
    MakeFolder(d + "single");
    MakeFile(d + "single/alone.mp3");
    MakeFolder(d + "onlyfolders");
    MakeFolder(d + "onlyfolders/sub");

    QCOMPARE(GetFiles(d + "empty/"), QByteArrayList());
    QCOMPARE(GetSubFolders(d + "empty/"), QByteArrayList());
    QCOMPARE(GetFiles(d + "single/"), QByteArrayList{"alone.mp3"});
    QCOMPARE(GetSubFolders(d + "single/"), QByteArrayList());
    QCOMPARE(GetFiles(d + "onlyfolders/"), QByteArrayList());
    QCOMPARE(GetSubFolders(d + "onlyfolders/"), QByteArrayList{"sub"});
}

// Entries whose kind the directory read leaves open (links here) are asked
// by several workers at once, and the listing is made while some may still
// ask: all of them share the names read, which none may change.
void TestFolderListing::manyLinksAskedAtOnce() {
    QTemporaryDir dir;
    const QByteArray d = FolderPath(dir);
    MakeFolder(d + "ziel");
    MakeFile(d + "ziel.mp3");
    QByteArrayList folders, files;
    // The numbers run from 1000 to 1299, all four digits long, so the order in which the names are
    // appended is already the sorted one. The targets start with "z" and are appended last.
    for (int i = 0; i < 300; ++i) {
        const QByteArray number = QByteArray::number(1000 + i);
        MakeLink("ziel", d + "ordner" + number);
        MakeLink("ziel.mp3", d + "lied" + number + ".mp3");
        folders << "ordner" + number;
        files << "lied" + number + ".mp3";
    }
    folders << "ziel";
    files << "ziel.mp3";
    // The timing of the workers differs from run to run, so the listing is repeated to give a
    // clash more chances to show.
    for (int round = 0; round < 20; ++round) {
        QCOMPARE(GetSubFolders(d), folders);
        QCOMPARE(GetFiles(d), files);
    }
}

// Only a path that can be opened as a folder gives a list. "Musik" without its slash does open,
// but the list comes back empty although the folder holds inside.mp3.
void TestFolderListing::notAFolder_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("listed"); // an (empty) list rather than no list
    QTest::newRow("missing") << QByteArray("missing/") << false;
    QTest::newRow("file") << QByteArray("b.mp3/") << false;
    QTest::newRow("file without slash") << QByteArray("b.mp3") << false;
    QTest::newRow("fifo") << QByteArray("pipe.mp3") << false;
    QTest::newRow("dangling link") << QByteArray("dangling.mp3/") << false;
    QTest::newRow("link loop") << QByteArray("loop1.mp3/") << false;
    QTest::newRow("folder without slash") << QByteArray("Musik") << true;
}

void TestFolderListing::notAFolder() {
    QFETCH(QByteArray, name);
    QFETCH(bool, listed);
    const std::optional<QByteArrayList> folders = GetSubFolders(FMixedPath + name);
    const std::optional<QByteArrayList> files = GetFiles(FMixedPath + name);
    QCOMPARE(folders.has_value(), listed);
    QCOMPARE(files.has_value(), listed);
    // The optionals may be read only when they hold a list, which the two checks above have
    // settled.
    if (listed) {
        QVERIFY(folders->isEmpty());
        QVERIFY(files->isEmpty());
    }
}

// A folder without read permission gives an empty list of subfolders but no list of files, so the
// two functions report the same failure differently.
void TestFolderListing::unreadableFolder() {
    // Permission bits do not stop root from reading, so the failure could not be brought about.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    QTemporaryDir dir;
    const QByteArray locked = FolderPath(dir) + "locked/";
    MakeFolder(locked);
    MakeFile(locked + "x.mp3");
    QVERIFY(::chmod(locked.constData(), 0) == 0);
    // Both calls come before any check, so the permissions are restored even when a check fails
    // and returns; otherwise the temporary folder could not be emptied.
    const std::optional<QByteArrayList> folders = GetSubFolders(locked);
    const std::optional<QByteArrayList> files = GetFiles(locked);
    ::chmod(locked.constData(), 0755);
    QCOMPARE(folders, QByteArrayList());
    QVERIFY(!files);
}

// Names have to pass through as raw bytes, because a trip through QString would lose the invalid
// ones and the file could no longer be opened. The guard is declared after dir, so it runs before
// dir removes its tree, and it deletes the inner file first because rmdir takes only empty
// folders.
void TestFolderListing::nameThatIsNotUtf8() {
    QTemporaryDir dir;
    const QByteArray d = FolderPath(dir);
    const QByteArray fileName("bad\xff\xfe.mp3");
    // 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue one, so the name is invalid in
    // the middle and not just cut short.
    const QByteArray folderName("ordner\xc3(");
    MakeFile(d + fileName, 11);
    MakeFolder(d + folderName);
    MakeFile(d + folderName + "/" + fileName, 13);
    MakeFile(d + "bad.mp3");
    // QTemporaryDir cannot remove names that are not UTF-8.
    const auto removeNames = qScopeGuard([&] {
        ::unlink((d + folderName + "/" + fileName).constData());
        ::rmdir((d + folderName).constData());
        ::unlink((d + fileName).constData());
    });

    QCOMPARE(GetFiles(d), (QByteArrayList{"bad.mp3", fileName}));
    QCOMPARE(GetSubFolders(d), QByteArrayList{folderName});
    QCOMPARE(ProbeFileSize(d + fileName), 11);
    QCOMPARE(GetFiles(d + folderName + "/"), QByteArrayList{fileName});
    QCOMPARE(ProbeFileSize(d + folderName + "/" + fileName), 13);
    // For display each invalid byte turns into one replacement character, so two bytes give two.
    QCOMPARE(FileNameText(fileName), QStringLiteral("bad\uFFFD\uFFFD.mp3"));
}

// What the listings told the busy hook, in order.
static QList<bool> BusyCalls;

// The limit counts entries read, of either kind: 97 files plus "." and ".." make 99 and stay
// quiet, 98 files make 100 and report. Both listings read the whole folder, so 8 files with 90
// folders trigger it for either one.
void TestFolderListing::busyFromTheHundredthEntry_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::addColumn<QByteArray>("path"); // below the fixture folder
    QTest::addColumn<bool>("busy");
    // "." and ".." are entries of every folder.
    QTest::newRow("99 entries") << 97 << 0 << QByteArray("/") << false;
    QTest::newRow("100 entries") << 98 << 0 << QByteArray("/") << true;
    QTest::newRow("100 entries, mostly folders") << 8 << 90 << QByteArray("/") << true;
    QTest::newRow("99 entries, mostly folders") << 7 << 90 << QByteArray("/") << false;
    QTest::newRow("without the trailing slash") << 150 << 0 << QByteArray() << true;
}

void TestFolderListing::busyFromTheHundredthEntry() {
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(QByteArray, path);
    QFETCH(bool, busy);
    QTemporaryDir dir;
    const QByteArray d = FolderPath(dir);
    for (int i = 0; i < files; ++i)
        MakeFile(d + "f" + QByteArray::number(i) + ".mp3");
    for (int i = 0; i < folders; ++i)
        MakeFolder(d + "d" + QByteArray::number(i));
    // Drops the closing slash and adds the row's path, so "/" restores it and an empty path leaves
    // it off.
    const QByteArray folder = d.chopped(1) + path;

    BusyCalls.clear();
    // The hook captures nothing and writes to the file-wide list, which is therefore cleared
    // before each listing.
    SetListingBusyHook([](bool b) { BusyCalls.append(b); });
    // Takes the hook off again even when a check below fails and returns early.
    const auto unhook = qScopeGuard([] { SetListingBusyHook(nullptr); });
    // Each listing has to report busy once and idle once, in that order, and the idle call has to
    // come before the listing returns. Below the limit the hook is not called at all.
    const QList<bool> once = busy ? QList<bool>{true, false} : QList<bool>();

    const std::optional<QByteArrayList> names = GetFiles(folder);
    QCOMPARE(BusyCalls, once);
    QCOMPARE(names.value_or(QByteArrayList{"none"}).size(), path.isEmpty() ? 0 : files);
    BusyCalls.clear();
    const std::optional<QByteArrayList> subFolders = GetSubFolders(folder);
    QCOMPARE(BusyCalls, once);
    QCOMPARE(subFolders.value_or(QByteArrayList{"none"}).size(), path.isEmpty() ? 0 : folders);
}

// Zero is a real size and -1 means there is none, so the empty file and the failures have to stay
// apart. Links are followed to their target: link.mp3 gives the 3 bytes of b.mp3.
void TestFolderListing::fileSize_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("file") << QByteArray("A.wav") << qint64(5);
    QTest::newRow("empty file") << QByteArray("c.MID") << qint64(0);
    QTest::newRow("link to file") << QByteArray("link.mp3") << qint64(3);
    QTest::newRow("missing") << QByteArray("missing.mp3") << qint64(-1);
    QTest::newRow("folder") << QByteArray("Musik") << qint64(-1);
    QTest::newRow("dangling link") << QByteArray("dangling.mp3") << qint64(-1);
    QTest::newRow("link loop") << QByteArray("loop1.mp3") << qint64(-1);
    QTest::newRow("device") << QByteArray("null.mp3") << qint64(-1);
    QTest::newRow("socket") << QByteArray("sock.mp3") << qint64(-1);
    QTest::newRow("fifo") << QByteArray("pipe.mp3") << qint64(-1);
    QTest::newRow("empty path") << QByteArray() << qint64(-1);
}

void TestFolderListing::fileSize() {
    QFETCH(QByteArray, name);
    QFETCH(qint64, size);
    // An empty name is passed on as it is; with the folder's path in front the row would measure
    // the folder instead.
    QCOMPARE(ProbeFileSize(name.isEmpty() ? name : FMixedPath + name), size);
}

void TestFolderListing::sizeTakenWithReadAccessOnly() {
    QTemporaryDir dir;
    const QByteArray big = FolderPath(dir) + "big.wav";
    // 5000000000 is above 4294967296, so a size squeezed into 32 bits anywhere would come out
    // wrong.
    MakeFile(big, 5000000000LL);
    QVERIFY(::chmod(big.constData(), 0444) == 0);
    qint64 size = 0;
    const OpenEvents events = WatchProbe(big, size);
    QCOMPARE(size, 5000000000LL);
    // The size has been checked by now, so a skip gives up only the part that needs inotify.
    if (events.Opens < 0)
        QSKIP("inotify unavailable: how the file was opened cannot be seen");
    QCOMPARE(events.WritableCloses, 0);
    // Exactly one read-only close also shows that the probe has closed its descriptor before
    // returning.
    QCOMPARE(events.ReadOnlyCloses, 1);
}

// The kind of the entry has to be found out without a descriptor from a plain open, and the probe
// then returns -1. The size is checked even where inotify cannot be used.
void TestFolderListing::fifoNeverOpened() {
    // Opening a FIFO without a writer would block; with O_NONBLOCK it would
    // not, so watch for any open at all.
    qint64 size = 0;
    const OpenEvents events = WatchProbe(FMixedPath + "pipe.mp3", size);
    QCOMPARE(size, -1);
    if (events.Opens < 0)
        QSKIP("inotify unavailable");
    QCOMPARE(events.Opens, 0);
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "test_folderlisting.moc"

// Drives from the kernel's mount table.

#include "FileExt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One mountinfo line with the given device, mount point (escaped as the
// kernel writes it) and file system type.
QByteArray MountLine(int id, int parent, const char* device, const char* mountPoint,
                     const char* type) {
    // The lone "-" ends the optional fields, of which there is one here, and the type follows it.
    // MountLine(30, 1, "8:1", "/home", "ext4") gives "30 1 8:1 / /home rw,relatime shared:30 -
    // ext4 /dev/somewhere rw". The source is the same in every line, so the kind of drive has to
    // come from the device number, the type and the mount point.
    return QByteArray::number(id) + ' ' + QByteArray::number(parent) + ' ' + device + " / " +
           mountPoint + " rw,relatime shared:" + QByteArray::number(id) + " - " + type +
           " /dev/somewhere rw\n";
}

// The part of a TDrive that the tests compare. Root is the mount point with a closing slash.
struct Expected {
    QByteArray Letter;
    QByteArray Root;
    int DriveType;
};

// Keeps the order of the drives, so comparing two summaries checks the sorting as well as the
// contents.
QList<Expected> Summary(const std::vector<TDrive>& drives) {
    QList<Expected> result;
    for (const TDrive& drive : drives)
        result.append({drive.Letter, drive.Root, drive.DriveType});
    return result;
}

// For QCOMPARE of drive lists.
bool operator==(const Expected& a, const Expected& b) {
    return a.Letter == b.Letter && a.Root == b.Root && a.DriveType == b.DriveType;
}
// QCOMPARE calls this for the element that differs and frees the text with delete[], so it has to
// come from qstrdup, which allocates with new[].
char* toString(const Expected& e) {
    return qstrdup(
        QByteArray("(" + e.Letter + ", " + e.Root + ", " + QByteArray::number(e.DriveType) + ")")
            .constData());
}

} // namespace

// The parsing tests feed made-up mount tables to ParseMountTable together with the path of FSys,
// so their results do not depend on the machine's own disks. Only thisSystem asks GetDriveList
// about the real system.
class TestDriveList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void driveType_data();
    void driveType();
    void wholeTable();
    void damagedTable();
    void thisSystem();

private:
    // A sysfs tree with block devices: disk sda (fixed) with partition
    // sda1, disk sdb (removable) with partition sdb1, disk sdc (removable,
    // no partitions), the optical drive sr0, and the fixed mmcblk0 with
    // partition mmcblk0p1.
    QTemporaryDir FSys;
};

// Runs once before the other tests and builds the tree in FSys, which they then only read.
void TestDriveList::initTestCase() {
    QVERIFY(FSys.isValid());
    QDir root(FSys.path());
    const auto write = [&](const QString& path, const QByteArray& content) {
        // QFile::open does not create missing folders, so the path down to the file is made first.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(path)).path()));
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("devices/sda/removable", "0\n");
    write("devices/sda/sda1/partition", "1\n");
    write("devices/sdb/removable", "1\n");
    write("devices/sdb/sdb1/partition", "1\n");
    write("devices/sdc/removable", "1\n");
    write("devices/sr0/removable", "1\n");
    write("devices/mmcblk0/removable", "0\n");
    write("devices/mmcblk0/mmcblk0p1/partition", "1\n");
    QVERIFY(root.mkpath("dev/block"));
    // Maps device numbers to their folders, as /sys/dev/block does. The partition folders hold no
    // "removable" file of their own: for 8:17 the link leads to sdb/sdb1, and the flag stands one
    // level up in sdb.
    const struct {
        const char* Device;
        const char* Target;
    } links[] = {
        {"8:0", "sda"},
        {"8:1", "sda/sda1"},
        {"8:16", "sdb"},
        {"8:17", "sdb/sdb1"},
        {"8:32", "sdc"},
        {"11:0", "sr0"},
        {"179:1", "mmcblk0/mmcblk0p1"},
    };
    // The link text is relative to dev/block, hence the two steps up: dev/block/8:17 points to
    // ../../devices/sdb/sdb1 and resolves inside the temporary tree.
    for (const auto& link : links)
        QVERIFY(QFile::link(QStringLiteral("../../devices/") + link.Target,
                            root.filePath(QStringLiteral("dev/block/") + link.Device)));
}

// No single field decides the kind. A tmpfs on /tmp is a RAM disk, but on /run or /dev/shm it is
// no drive, so the mount point counts too. The ext2 on 1:0 is a RAM disk by its device number. sr0
// is flagged removable like a stick, yet its discs must come out as DRIVE_CDROM. Device 9:9 has no
// link in the tree and falls back to DRIVE_FIXED.
void TestDriveList::driveType_data() {
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("driveType"); // -1: no drive

    const struct {
        const char* Device;
        const char* MountPoint;
        const char* Type;
        int DriveType;
    } rows[] = {
        {"8:1", "/home", "ext4", DRIVE_FIXED},
        {"8:0", "/srv", "xfs", DRIVE_FIXED},
        {"179:1", "/boot", "vfat", DRIVE_FIXED},
        {"0:45", "/data", "btrfs", DRIVE_FIXED},
        {"9:9", "/mnt/nosysfs", "ext4", DRIVE_FIXED},
        {"0:60", "/", "overlay", DRIVE_FIXED},
        {"8:17", "/media/usb", "vfat", DRIVE_REMOVABLE},
        {"8:17", "/media/ntfs", "fuseblk", DRIVE_REMOVABLE},
        {"8:32", "/media/stick", "exfat", DRIVE_REMOVABLE},
        {"8:17", "/run/media/anna/STICK", "vfat", DRIVE_REMOVABLE},
        {"11:0", "/media/cdrom", "iso9660", DRIVE_CDROM},
        {"11:0", "/media/dvd", "udf", DRIVE_CDROM},
        {"0:50", "/mnt/nas", "nfs", DRIVE_REMOTE},
        {"0:51", "/mnt/nas4", "nfs4", DRIVE_REMOTE},
        {"0:52", "/mnt/share", "cifs", DRIVE_REMOTE},
        {"0:53", "/mnt/share3", "smb3", DRIVE_REMOTE},
        {"0:54", "/home/anna/server", "fuse.sshfs", DRIVE_REMOTE},
        {"0:55", "/mnt/cloud", "fuse.rclone", DRIVE_REMOTE},
        {"0:56", "/mnt/ram", "tmpfs", DRIVE_RAMDISK},
        {"0:57", "/mnt/ramfs", "ramfs", DRIVE_RAMDISK},
        {"0:58", "/tmp", "tmpfs", DRIVE_RAMDISK},
        {"1:0", "/mnt/brd", "ext2", DRIVE_RAMDISK},
        {"0:20", "/proc", "proc", -1},
        {"0:21", "/sys", "sysfs", -1},
        {"0:22", "/sys/fs/cgroup", "cgroup2", -1},
        {"0:23", "/sys/kernel/debug", "debugfs", -1},
        {"0:6", "/dev", "devtmpfs", -1},
        {"0:24", "/dev/pts", "devpts", -1},
        {"0:25", "/dev/shm", "tmpfs", -1},
        {"0:26", "/dev/mqueue", "mqueue", -1},
        {"0:27", "/run", "tmpfs", -1},
        {"0:28", "/run/user/1000", "tmpfs", -1},
        {"0:29", "/run/user/1000/gvfs", "fuse.gvfsd-fuse", -1},
        {"0:30", "/run/netns/blue", "nsfs", -1},
        {"0:31", "/mnt/auto", "autofs", -1},
        {"0:32", "/proc/sys/fs/binfmt_misc", "binfmt_misc", -1},
        {"0:33", "/dev/hugepages", "hugetlbfs", -1},
    };
    for (const auto& row : rows)
        QTest::addRow("%s %s", row.Type, row.MountPoint)
            << QByteArray(row.Device) << QByteArray(row.MountPoint) << QByteArray(row.Type)
            << row.DriveType;
}

void TestDriveList::driveType() {
    QFETCH(QByteArray, device);
    QFETCH(QByteArray, mountPoint);
    QFETCH(QByteArray, type);
    QFETCH(int, driveType);
    // A table of one line, so the result has either no drive or exactly one.
    const std::vector<TDrive> drives = ParseMountTable(
        MountLine(30, 1, device.constData(), mountPoint.constData(), type.constData()),
        FSys.path());
    if (driveType < 0) {
        QCOMPARE(Summary(drives), QList<Expected>());
    } else {
        // The root folder already ends in a slash and must not get a second one: "/" stays "/",
        // while "/home" becomes "/home/".
        const QByteArray root = mountPoint == "/" ? mountPoint : mountPoint + '/';
        // The mount point doubles as the expected letter, which works because no row's mount point
        // holds an escape. The parentheses keep the commas in the braces from splitting the
        // macro's arguments.
        QCOMPARE(Summary(drives), (QList<Expected>{{mountPoint, root, driveType}}));
    }
}

// Thirteen lines shrink to seven drives: the three proc and sysfs lines drop out, the second CD
// line and the covered ext4 on /mnt/data are merged away, and autofs gives way to the vfat above
// it. For /mnt/data the parent number tells which mount is on top: 41 has parent 40, so the tmpfs
// wins although its line comes first.
void TestDriveList::wholeTable() {
    const QByteArray table = MountLine(21, 27, "0:20", "/proc", "proc") +
                             MountLine(22, 27, "0:21", "/sys", "sysfs") +
                             MountLine(26, 27, "8:17", "/media/anna/My\\040Music", "vfat") +
                             MountLine(27, 1, "8:1", "/", "ext4") +
                             // A second proc on /proc, and the CD bound a second time onto its
                             // own mount point: each place once.
                             MountLine(28, 27, "0:20", "/proc", "proc") +
                             MountLine(29, 27, "11:0", "/media/cdrom", "iso9660") +
                             MountLine(30, 27, "11:0", "/media/cdrom", "iso9660") +
                             // A RAM disk mounted over a disk's folder hides it: the RAM disk
                             // counts, even where the kernel lists it first.
                             MountLine(41, 40, "0:56", "/mnt/data", "tmpfs") +
                             MountLine(40, 27, "8:0", "/mnt/data", "ext4") +
                             // autofs, then the file system it mounted over itself.
                             MountLine(42, 27, "0:31", "/boot/efi", "autofs") +
                             MountLine(43, 42, "179:1", "/boot/efi", "vfat") +
                             MountLine(44, 27, "8:0", "/mnt/back\\134slash\\011tab", "ext4") +
                             MountLine(45, 27, "0:50", "/mnt/nas", "nfs4");

    // Sorted by mount point, not in table order. The octal escapes are decoded: \040 is a space,
    // \134 a backslash and \011 a tab.
    const QList<Expected> expected{
        {"/", "/", DRIVE_FIXED},
        {"/boot/efi", "/boot/efi/", DRIVE_FIXED},
        {"/media/anna/My Music", "/media/anna/My Music/", DRIVE_REMOVABLE},
        {"/media/cdrom", "/media/cdrom/", DRIVE_CDROM},
        {"/mnt/back\\slash\ttab", "/mnt/back\\slash\ttab/", DRIVE_FIXED},
        {"/mnt/data", "/mnt/data/", DRIVE_RAMDISK},
        {"/mnt/nas", "/mnt/nas/", DRIVE_REMOTE},
    };
    QCOMPARE(Summary(ParseMountTable(table, FSys.path())), expected);
}

// A line that cannot be parsed is skipped without ending the walk, so the good lines after it
// still count. A malformed escape does not cost the line: it stays in the name as written. The
// last line has to be read even though no line break closes it.
void TestDriveList::damagedTable() {
    const QByteArray table =
        QByteArray("\n\n") + "garbage\n" +
        "27 1 8:1 / /media/x rw shared:1 ext4 /dev/sda1 rw\n" + // no "-"
        "28 1 8:1 / /media/y rw -\n" +                          // no type
        "29 1 8x1 / /media/z rw - ext4 /dev/sda1 rw\n" +        // bad device
        "30 1 8:1 / relative rw - ext4 /dev/sda1 rw\n" +
        "31 1 8:1 / /media/\\9 rw - ext4 /dev/sda1 rw\n" + // not octal
        "32 1 8:1 / /media/ok\\04 rw - ext4 /dev/sda1 rw"; // cut escape, no "\n"
    const QList<Expected> expected{
        {"/media/\\9", "/media/\\9/", DRIVE_FIXED},
        {"/media/ok\\04", "/media/ok\\04/", DRIVE_FIXED},
    };
    QCOMPARE(Summary(ParseMountTable(table, FSys.path())), expected);
}

// Runs on whatever machine hosts the test, so it checks rules that hold for each list rather than
// fixed names.
void TestDriveList::thisSystem() {
    const std::vector<TDrive> drives = GetDriveList();
    QVERIFY(!drives.empty());
    // A root file system is expected on each system, and "/" sorts before every longer path that
    // starts with it, so it has to come first.
    QCOMPARE(drives.front().Letter, QByteArray("/"));
    QCOMPARE(drives.front().Root, QByteArray("/"));
    // Starts at 1 because the root entry is the one whose Root is not its letter plus a slash.
    for (size_t i = 1; i < drives.size(); ++i) {
        // Strictly ascending, which rules out a wrong order and a mount point listed twice in one
        // check.
        QVERIFY(drives[i - 1].Letter < drives[i].Letter);
        QCOMPARE(drives[i].Root, drives[i].Letter + '/');
        // Relies on the numeric order of the constants: the kinds have to lie between
        // DRIVE_REMOVABLE and DRIVE_RAMDISK.
        QVERIFY(drives[i].DriveType >= DRIVE_REMOVABLE && drives[i].DriveType <= DRIVE_RAMDISK);
        QVERIFY(!drives[i].Letter.startsWith("/proc/"));
    }
}

QTEST_GUILESS_MAIN(TestDriveList)
#include "test_drivelist.moc"

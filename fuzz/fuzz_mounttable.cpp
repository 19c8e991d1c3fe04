// Fuzzes the mount table reader with any table text, over a small sysfs tree
// of removable and fixed block devices written at start.
//
// Contract: every drive has a root that starts and ends with "/", a caption
// that is the root or the root without its last "/", a drive type of a real
// drive, and lies outside /proc, /sys and /dev; the drives are unique and in
// ascending byte order, and there are no more of them than lines.

#include "FileExt.h"
#include "FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> SysRoot;

void Write(const QDir& root, const QString& path, const QByteArray& content) {
    root.mkpath(QFileInfo(root.filePath(path)).path());
    QFile file(root.filePath(path));
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// dev/block/<major>:<minor> links into devices/, as the kernel lays them out.
void MakeSysfs(const QString& path) {
    const QDir root(path);
    Write(root, "devices/sda/removable", "0\n");
    Write(root, "devices/sda/sda1/partition", "1\n");
    Write(root, "devices/sdb/removable", "1\n");
    Write(root, "devices/sdb/sdb1/partition", "1\n");
    Write(root, "devices/sr0/removable", "1\n");
    root.mkpath("dev/block");
    const char* const links[][2] = {
        {"8:0", "sda"}, {"8:1", "sda/sda1"}, {"8:16", "sdb"}, {"8:17", "sdb/sdb1"}, {"11:0", "sr0"}};
    for (const auto& link : links)
        QFile::link(QStringLiteral("../../devices/") + link[1],
                    root.filePath(QStringLiteral("dev/block/") + link[0]));
}

bool IsAtOrBelow(const QByteArray& path, const QByteArray& top) {
    return path == top || path.startsWith(top + '/');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SysRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/fuzz_mounttable-XXXXXX");
    MakeSysfs(SysRoot->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray table(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<TDrive> drives = ParseMountTable(table, SysRoot->path());

    FUZZ_CHECK(qsizetype(drives.size()) <= table.count('\n') + 1);
    for (size_t i = 0; i < drives.size(); ++i) {
        const TDrive& drive = drives[i];
        FUZZ_CHECK(drive.Root.startsWith('/') && drive.Root.endsWith('/'));
        FUZZ_CHECK(drive.Letter == drive.Root ||
                   (drive.Letter + '/' == drive.Root && drive.Letter != "/"));
        FUZZ_CHECK(drive.DriveType >= DRIVE_REMOVABLE && drive.DriveType <= DRIVE_RAMDISK);
        FUZZ_CHECK(!IsAtOrBelow(drive.Letter, "/proc") && !IsAtOrBelow(drive.Letter, "/sys") &&
                   !IsAtOrBelow(drive.Letter, "/dev"));
        FUZZ_CHECK(i == 0 || drives[i - 1].Letter < drive.Letter);
    }
    return 0;
}

// The drives: mount points of real file systems, read from the kernel's
// mount table.

#include "FileExt.h"
#include "FileSystemCall.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File systems that hold no files of the user's: the kernel's views of
// itself, control and namespace file systems, and the desktop's virtual fuse
// mounts. autofs is a trigger; the file system it mounts shows up over it.
constexpr const char* PseudoTypes[] = {
    "anon_inodefs", "apparmorfs", "autofs",          "binder",        "binfmt_misc", "bpf",
    "cgroup",       "cgroup2",    "configfs",        "cpuset",        "debugfs",     "devfs",
    "devpts",       "devtmpfs",   "efivarfs",        "fusectl",       "hugetlbfs",   "mqueue",
    "nfsd",         "nsfs",       "pipefs",          "proc",          "pstore",      "rpc_pipefs",
    "securityfs",   "selinuxfs",  "smackfs",         "sockfs",        "sysfs",       "tracefs",
    "usbfs",        "xenfs",      "fuse.gvfsd-fuse", "fuse.kio-fuse", "fuse.lxcfs",  "fuse.portal",
};

// File systems whose files live on another machine.
constexpr const char* NetworkTypes[] = {
    "9p",     "afs",   "ceph", "cifs", "coda",     "davfs", "glusterfs",
    "lustre", "ncpfs", "nfs",  "nfs4", "orangefs", "smb3",  "smbfs",
};

// Network file systems served through fuse ("fuse." + name).
constexpr const char* FuseNetworkTypes[] = {
    "afpfs",  "blobfuse", "blobfuse2", "ceph-fuse", "curlftpfs", "davfs2", "gcsfuse",  "glusterfs",
    "goofys", "httpfs",   "juicefs",   "rclone",    "s3fs",      "sftpfs", "smbnetfs", "sshfs",
};

constexpr unsigned RamDiskMajor = 1; // the kernel's brd RAM block devices

template <size_t N> bool IsOneOf(QByteArrayView value, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list),
                       [value](const char* item) { return value == QByteArrayView(item); });
}

bool IsAtOrBelow(const QByteArray& path, QByteArrayView top) {
    return path == top ||
           (path.startsWith(top) && path.size() > top.size() && path.at(top.size()) == '/');
}

// The first bytes of a small sysfs attribute, or nothing.
QByteArray ReadAttribute(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buffer[32];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n).trimmed() : QByteArray();
}

bool PathExists(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// The removable flag of a block device, or of the disk a partition lies on.
bool IsRemovableDevice(const QString& sysRoot, unsigned major, unsigned minor) {
    const QByteArray device = QFile::encodeName(sysRoot) + "/dev/block/" +
                              QByteArray::number(major) + ':' + QByteArray::number(minor);
    QByteArray flag = ReadAttribute(device + "/removable");
    // "/.." is resolved by the kernel after the device link, so it leads to
    // the parent disk's folder.
    if (flag.isEmpty() && PathExists(device + "/partition"))
        flag = ReadAttribute(device + "/../removable");
    return flag == "1";
}

struct MountLine {
    int Id = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    QByteArray MountPoint;
    QByteArray FsType;
};

bool ParseDeviceNumber(QByteArrayView text, unsigned& major, unsigned& minor) {
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0)
        return false;
    bool okMajor = false, okMinor = false;
    major = text.first(colon).toUInt(&okMajor);
    minor = text.sliced(colon + 1).toUInt(&okMinor);
    return okMajor && okMinor;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
std::optional<MountLine> ParseLine(QByteArrayView line) {
    QList<QByteArrayView> words;
    for (qsizetype start = 0; start < line.size();) {
        qsizetype end = line.indexOf(' ', start);
        if (end < 0)
            end = line.size();
        if (end > start)
            words.append(line.sliced(start, end - start));
        start = end + 1;
    }
    if (words.size() < 8)
        return std::nullopt;
    // Optional fields run from the seventh word to a lone "-".
    qsizetype separator = 6;
    while (separator < words.size() && words[separator] != "-")
        ++separator;
    if (separator + 1 >= words.size())
        return std::nullopt;

    MountLine mount;
    bool okId = false, okParent = false;
    mount.Id = words[0].toInt(&okId);
    mount.ParentId = words[1].toInt(&okParent);
    if (!okId || !okParent || !ParseDeviceNumber(words[2], mount.Major, mount.Minor))
        return std::nullopt;
    mount.MountPoint = UnescapeMountPath(words[4]);
    if (!mount.MountPoint.startsWith('/'))
        return std::nullopt;
    mount.FsType = words[separator + 1].toByteArray();
    return mount;
}

// The mount that can be seen at a mount point that was mounted more than
// once: the last one listed that no other mount there was mounted over.
// O(k log k) for k mounts at the point.
const MountLine& Topmost(const std::vector<const MountLine*>& stack) {
    std::vector<int> parents;
    parents.reserve(stack.size());
    for (const MountLine* m : stack)
        parents.push_back(m->ParentId);
    std::sort(parents.begin(), parents.end());
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!std::binary_search(parents.begin(), parents.end(), (*it)->Id))
            return **it;
    return *stack.back(); // a cycle the kernel never writes
}

// The drive type of a mount, or nothing when it is not a drive.
std::optional<quint8> DriveTypeOf(const MountLine& mount, const QString& sysRoot) {
    const QByteArray& path = mount.MountPoint;
    if (IsAtOrBelow(path, "/proc") || IsAtOrBelow(path, "/sys") || IsAtOrBelow(path, "/dev"))
        return std::nullopt;
    const QByteArray& type = mount.FsType;
    if (IsOneOf(type, PseudoTypes))
        return std::nullopt;
    if (IsOneOf(type, NetworkTypes) ||
        (type.startsWith("fuse.") && IsOneOf(QByteArrayView(type).sliced(5), FuseNetworkTypes)))
        return DRIVE_REMOTE;
    if (type == "iso9660" || type == "udf")
        return DRIVE_CDROM;
    if (type == "tmpfs" || type == "ramfs" || type == "rootfs") {
        if (IsAtOrBelow(path, "/run"))
            return std::nullopt; // the system's own
        return DRIVE_RAMDISK;
    }
    if (mount.Major == RamDiskMajor)
        return DRIVE_RAMDISK;
    if (mount.Major != 0 && IsRemovableDevice(sysRoot, mount.Major, mount.Minor))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

struct Mounted {
    TDrive Drive;
    bool MayBlock = false; // asking its file system may wait on a server or daemon
};

// Bounded work for any table of n bytes: one pass splits it into lines and
// words, the mount points are sorted (O(n log n)), each mount point is
// resolved in O(k log k) for its k mounts, and each resulting mount costs at
// most three small sysfs reads (Topmost, DriveTypeOf, IsRemovableDevice).
std::vector<Mounted> ReadMountTable(const QByteArray& mountinfo, const QString& sysRoot) {
    std::vector<MountLine> lines;
    for (const QByteArray& line : mountinfo.split('\n'))
        if (std::optional<MountLine> mount = ParseLine(line))
            lines.push_back(std::move(*mount));

    // Byte order of the paths puts "/" first.
    std::map<QByteArray, std::vector<const MountLine*>> byPath;
    for (const MountLine& line : lines)
        byPath[line.MountPoint].push_back(&line);

    std::vector<Mounted> result;
    for (const auto& [path, stack] : byPath) {
        const MountLine& mount = Topmost(stack);
        const std::optional<quint8> type = DriveTypeOf(mount, sysRoot);
        if (!type)
            continue;
        Mounted entry;
        entry.Drive.Letter = path;
        entry.Drive.Root = path.endsWith('/') ? path : path + '/';
        entry.Drive.DriveType = *type;
        entry.MayBlock = *type == DRIVE_REMOTE || mount.FsType.startsWith("fuse");
        result.push_back(std::move(entry));
    }
    return result;
}

// The kernel keeps a mount namespace to fs.mount-max mounts (100 000 by
// default), a few MB of mountinfo; reading stops at this size all the same,
// and a line cut there is dropped.
constexpr qsizetype MaxMountTableBytes = 64 << 20;

QByteArray ReadMountInfo(const char* path) {
    QByteArray data;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (data.size() >= MaxMountTableBytes) {
            data.truncate(data.lastIndexOf('\n', MaxMountTableBytes - 1) + 1);
            break;
        }
    }
    ::close(fd);
    return data;
}

bool IsFolder(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<TDrive> ParseMountTable(const QByteArray& mountinfo, const QString& sysRoot) {
    std::vector<TDrive> drives;
    try {
        for (Mounted& entry : ReadMountTable(mountinfo, sysRoot))
            drives.push_back(std::move(entry.Drive));
    } catch (...) {
    }
    return drives;
}

std::vector<TDrive> GetDriveList() {
    std::vector<TDrive> drives;
    try {
        for (Mounted& entry : ReadMountTable(ReadMountInfo("/proc/self/mountinfo"), "/sys")) {
            // A file bound over a file (as containers do for /etc/hosts) is
            // no drive. Network and fuse mounts are not asked: a server that
            // does not answer would hold up the caller.
            if (!entry.MayBlock && !IsFolder(entry.Drive.Root))
                continue;
            drives.push_back(std::move(entry.Drive));
        }
        if (drives.empty() || drives.front().Letter != "/") {
            TDrive root;
            root.Letter = "/";
            root.Root = "/";
            root.DriveType = DRIVE_FIXED;
            drives.insert(drives.begin(), root);
        }
    } catch (...) {
    }
    return drives;
}

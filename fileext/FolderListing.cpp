// Subfolders and files of a folder, and the size of a file.

#include "FileExt.h"
#include "ListedOrder.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class EntryKind { Folder, File };

TListingBusyHook BusyHook = nullptr;

// From its 100th entry on, a listing is busy until it is complete: the hook
// is told once when the 100th entry is read, and again when the listing goes
// out of scope, also when it ends in a failure.
class TBusyListing {
public:
    TBusyListing() = default;
    TBusyListing(const TBusyListing&) = delete;
    TBusyListing& operator=(const TBusyListing&) = delete;
    ~TBusyListing() {
        if (FHook)
            FHook(false);
    }

    void CountEntry() {
        if (++FEntries == 100 && BusyHook) {
            BusyHook(true);
            FHook = BusyHook; // the one told of the start hears of the end
        }
    }

private:
    int FEntries = 0;
    TListingBusyHook FHook = nullptr;
};

// A path the kernel can be given: it must not hold a NUL byte, which would
// cut it short.
bool IsUsablePath(const QByteArray& path) {
    return !path.isEmpty() && !path.contains('\0');
}

bool IsExistingFolder(const QByteArray& path) {
    struct stat st;
    return IsUsablePath(path) && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes the directory stream on every way out.
class DirCloser {
public:
    explicit DirCloser(DIR* dir) : FDir(dir) {}
    ~DirCloser() { ::closedir(FDir); }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

private:
    DIR* FDir;
};

// What an entry is, following a symlink to its target. Only links and
// entries whose type the file system does not report cost a stat.
std::optional<EntryKind> KindOf(int dirFd, const dirent* entry) {
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
            return std::nullopt; // dangling link, link loop, entry gone
        if (S_ISDIR(st.st_mode))
            type = DT_DIR;
        else if (S_ISREG(st.st_mode))
            type = DT_REG;
        else
            return std::nullopt;
    }
    if (type == DT_DIR)
        return EntryKind::Folder;
    if (type == DT_REG)
        return EntryKind::File;
    return std::nullopt; // FIFOs, sockets, devices
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names of Folder's entries of the wanted kind, unsorted; no list when
// the folder cannot be opened or read to its end. Folder must be an existing
// folder. Every entry read is counted on the listing.
std::optional<QByteArrayList> ReadEntries(const QByteArray& Folder, EntryKind wanted,
                                          TBusyListing& listing) {
    const int fd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    DirCloser closer(dir);
    // A name that is joined to a folder path without its "/" names no entry;
    // the folder is listed all the same.
    const bool joinable = Folder.endsWith('/');

    QByteArrayList names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        listing.CountEntry();
        if (!joinable || IsDotEntry(entry->d_name))
            continue;
        const std::optional<EntryKind> kind = KindOf(fd, entry);
        if (kind == wanted)
            names.append(QByteArray(entry->d_name));
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

} // namespace

void SetListingBusyHook(TListingBusyHook hook) {
    BusyHook = hook;
}

TListingBusyHook ListingBusyHook() {
    return BusyHook;
}

std::optional<QByteArrayList> GetSubFolders(const QByteArray& Folder) {
    try {
        if (!IsExistingFolder(Folder))
            return std::nullopt;
        TBusyListing listing;
        std::optional<QByteArrayList> names = ReadEntries(Folder, EntryKind::Folder, listing);
        if (!names)
            return QByteArrayList(); // it exists, but cannot be read
        SortByListedText(*names, true);
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArrayList> GetFiles(const QByteArray& Folder) {
    try {
        if (!IsExistingFolder(Folder))
            return std::nullopt;
        TBusyListing listing;
        std::optional<QByteArrayList> names = ReadEntries(Folder, EntryKind::File, listing);
        if (names)
            SortByListedText(*names, false);
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

qint64 ProbeFileSize(const QByteArray& FileName) {
    if (!IsUsablePath(FileName))
        return -1;
    struct stat st;
    if (::stat(FileName.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Read access only. O_NONBLOCK keeps a FIFO that replaced the file since
    // the stat from blocking the open; fstat then turns it away.
    int fd;
    do {
        fd = ::open(FileName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    qint64 size = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = qint64(st.st_size);
    ::close(fd);
    return size;
}

QString FileNameText(const QByteArray& name) {
    return QString::fromUtf8(name);
}

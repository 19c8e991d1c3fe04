// Subfolders and files of a folder, and the size of a file.

#include "FileExt.h"
#include "ListedOrder.h"

#include "FileSystemCall.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class EntryKind : quint8 { Unknown = 0, Folder, File, Other };

TListingBusyHook BusyHook = nullptr;

// Entries whose kinds are asked in parallel, at most this many at a time: a
// share that answers each call slowly answers several at once.
constexpr int KindAskers = 8;

// From its 100th entry on, a listing is busy until it is complete: the hook
// is told once when the 100th entry has been read, and again when the
// listing goes out of scope, also when it ends in a failure. The entries are
// read on a worker; the caller looks at their count whenever it answers its
// window, and once more when the reading is over.
class TBusyListing {
public:
    TBusyListing() = default;
    TBusyListing(const TBusyListing&) = delete;
    TBusyListing& operator=(const TBusyListing&) = delete;
    ~TBusyListing() {
        if (FHook)
            FHook(false);
    }

    void Look(int entries) {
        if (!FHook && entries >= 100 && BusyHook) {
            FHook = BusyHook; // the one told of the start hears of the end
            FHook(true);
        }
    }

private:
    TListingBusyHook FHook = nullptr;
};

// A path the kernel can be given: it must not hold a NUL byte, which would
// cut it short.
bool IsUsablePath(const QByteArray& path) {
    return !path.isEmpty() && !path.contains('\0');
}

// An open folder, closed by its last owner: the worker that reads it, or one
// that asks for its entries' kinds after the caller stopped waiting.
class TOpenFolder {
public:
    explicit TOpenFolder(int fd) : Fd(fd) {}
    ~TOpenFolder() { ::close(Fd); }
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;
    const int Fd;
};

// What reading a folder gave. Written by the worker; the caller reads it
// only after the worker has answered, except Entries, which it may look at
// any time.
struct TReading {
    enum { NotAFolder, Unreadable, Read } Outcome = NotAFolder;
    std::shared_ptr<TOpenFolder> Folder;
    QByteArrayList Names;             // without "." and ".."
    std::vector<unsigned char> Types; // d_type of each name
    std::atomic<int> Entries{0};      // every entry read, "." and ".." included
};

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder's entries with the types the directory read gives; no names
// when they cannot be joined to the folder's path.
void ReadFolder(const QByteArray& Folder, TReading& reading) {
    struct stat st;
    const bool folder = ::stat(Folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    TFileSystemCalls::Answered();
    if (!folder)
        return;
    reading.Outcome = TReading::Unreadable;
    const int fd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    TFileSystemCalls::Answered();
    if (fd < 0)
        return;
    const int readerFd = ::dup(fd); // the stream's own; fd stays for the kinds
    DIR* dir = readerFd < 0 ? nullptr : ::fdopendir(readerFd);
    if (!dir) {
        if (readerFd >= 0)
            ::close(readerFd);
        ::close(fd);
        return;
    }
    reading.Folder = std::make_shared<TOpenFolder>(fd);
    // A name that is joined to a folder path without its "/" names no entry;
    // the folder is listed all the same.
    const bool joinable = Folder.endsWith('/');
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        TFileSystemCalls::Answered();
        if (!entry)
            break;
        reading.Entries.fetch_add(1, std::memory_order_relaxed);
        if (!joinable || IsDotEntry(entry->d_name))
            continue;
        reading.Names.append(QByteArray(entry->d_name));
        reading.Types.push_back(entry->d_type);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    if (complete)
        reading.Outcome = TReading::Read;
}

EntryKind KindOfType(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_LNK:
    case DT_UNKNOWN:
        return EntryKind::Unknown; // only a stat tells
    default:
        return EntryKind::Other; // FIFOs, sockets, devices
    }
}

// What an entry is, following a symlink to its target: Other for dangling
// links, link loops, entries gone.
EntryKind KindByStat(int dirFd, const QByteArray& name) {
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, 0) != 0)
        return EntryKind::Other;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

// The kinds of the entries whose type the directory read left open, asked
// by a few workers at once, each taking the next entry still to be asked.
struct TKindAsking {
    QByteArrayList Names;
    std::vector<qsizetype> Which;                 // positions in the listing
    std::unique_ptr<std::atomic<quint8>[]> Kinds; // per position; Unknown until answered
    std::atomic<size_t> Next{0};
};

// The names of the wanted kind, unsorted; no list when the folder cannot be
// read to its end, or the wait for it ended otherwise than by its answer.
// Entries whose kind did not come in time are left out, as entries that went
// away while the folder was read. Folder must be a usable path.
std::optional<QByteArrayList> ListEntries(const QByteArray& Folder, EntryKind wanted,
                                          const TWaitPump& pump, bool* notAFolder) {
    *notAFolder = false;
    TBusyListing busy;
    auto reading = std::make_shared<TReading>();
    const TWaitPump lookingPump = [&]() {
        busy.Look(reading->Entries.load(std::memory_order_relaxed));
        return pump();
    };
    const TCallEnd read = TFileSystemCalls::Run(
        Folder, [Folder, reading] { ReadFolder(Folder, *reading); },
        pump ? lookingPump : TWaitPump());
    if (read != TCallEnd::Answered)
        return std::nullopt;
    busy.Look(reading->Entries.load());
    if (reading->Outcome == TReading::NotAFolder)
        *notAFolder = true;
    if (reading->Outcome != TReading::Read)
        return std::nullopt;

    const qsizetype count = reading->Names.size();
    auto asking = std::make_shared<TKindAsking>();
    asking->Kinds = std::make_unique<std::atomic<quint8>[]>(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const EntryKind kind = KindOfType(reading->Types[size_t(i)]);
        asking->Kinds[size_t(i)] = quint8(kind);
        if (kind == EntryKind::Unknown)
            asking->Which.push_back(i);
    }
    if (!asking->Which.empty()) {
        asking->Names = reading->Names;
        std::vector<std::shared_ptr<TFileSystemTask>> askers;
        const int n = int(std::min<size_t>(KindAskers, asking->Which.size()));
        for (int k = 0; k < n; ++k) {
            std::shared_ptr<TFileSystemTask> task = TFileSystemCalls::Start(
                Folder, [asking, folder = reading->Folder] {
                    for (size_t j; (j = asking->Next.fetch_add(1)) < asking->Which.size();) {
                        const qsizetype i = asking->Which[j];
                        // at(): read only. Every asker shares these names (and
                        // the caller its copy of them); a non-const [] would
                        // detach the list, which frees it under the others.
                        asking->Kinds[size_t(i)] =
                            quint8(KindByStat(folder->Fd, asking->Names.at(i)));
                        TFileSystemCalls::Answered();
                    }
                },
                askers.empty() ? nullptr : askers.front());
            if (task)
                askers.push_back(std::move(task));
        }
        if (askers.empty())
            return std::nullopt;
        const TCallEnd asked = TFileSystemCalls::Wait(askers, pump);
        // Nobody asks for the rest once this listing is over.
        if (asked != TCallEnd::Answered)
            asking->Next = asking->Which.size();
        if (asked == TCallEnd::Stopped)
            return std::nullopt;
        // Stuck: what came in time counts, the rest is left out.
    }
    QByteArrayList names;
    for (qsizetype i = 0; i < count; ++i)
        if (EntryKind(asking->Kinds[size_t(i)].load()) == wanted)
            names.append(reading->Names.at(i));
    return names;
}

} // namespace

void SetListingBusyHook(TListingBusyHook hook) {
    BusyHook = hook;
}

TListingBusyHook ListingBusyHook() {
    return BusyHook;
}

std::optional<QByteArrayList> GetSubFolders(const QByteArray& Folder, const TWaitPump& pump) {
    try {
        if (!IsUsablePath(Folder))
            return std::nullopt;
        bool notAFolder = false;
        std::optional<QByteArrayList> names = ListEntries(Folder, EntryKind::Folder, pump, &notAFolder);
        if (notAFolder)
            return std::nullopt;
        if (!names)
            return QByteArrayList(); // it cannot be read, or did not answer
        SortByListedText(*names, true);
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArrayList> GetFiles(const QByteArray& Folder, const TWaitPump& pump) {
    try {
        if (!IsUsablePath(Folder))
            return std::nullopt;
        bool notAFolder = false;
        std::optional<QByteArrayList> names = ListEntries(Folder, EntryKind::File, pump, &notAFolder);
        if (names)
            SortByListedText(*names, false);
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

qint64 ProbeFileSize(const QByteArray& FileName, const TWaitPump& pump) {
    if (!IsUsablePath(FileName))
        return -1;
    return CallFileSystem<qint64>(
               FileName,
               [FileName]() -> qint64 {
                   struct stat st;
                   const bool regular =
                       ::stat(FileName.constData(), &st) == 0 && S_ISREG(st.st_mode);
                   TFileSystemCalls::Answered();
                   if (!regular)
                       return -1;
                   // Read access only. O_NONBLOCK keeps a FIFO that replaced
                   // the file since the stat from blocking the open; fstat
                   // then turns it away.
                   int fd;
                   do {
                       fd = ::open(FileName.constData(),
                                   O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
                   } while (fd < 0 && errno == EINTR);
                   TFileSystemCalls::Answered();
                   if (fd < 0)
                       return -1;
                   qint64 size = -1;
                   if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                       size = qint64(st.st_size);
                   ::close(fd);
                   return size;
               },
               pump)
        .value_or(-1);
}

QString FileNameText(const QByteArray& name) {
    return QString::fromUtf8(name);
}

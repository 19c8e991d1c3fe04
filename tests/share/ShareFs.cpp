// The tests' stand-in for a network share, served through FUSE:
//
//   sonello_share_fs MOUNTPOINT [--files N] [--delay-ms MS] [fuse options]
//
// The root lists dead/, slow/ and stale/ (see ShareTree.h). Calls into dead/
// never answer by themselves: each waits until the kernel interrupts it (the
// caller got a signal, as when its process ends), until SIGUSR2 releases
// every waiting call with EIO, or until the file system ends; stale/ lists
// its files, but every call into one of them waits the same way. Every call
// into slow/ answers after MS milliseconds (20 by default). Nothing is
// cached by the kernel, so every look at an entry is a call.
//
// The file system ends with its parent process (or on SIGTERM) and
// unmounts itself on the way out.

#define FUSE_USE_VERSION 31

#include "ShareTree.h"

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

int DelayMs = 20;
std::vector<TShareEntry> Slow;
std::map<std::string, const TShareEntry*> SlowByName;
std::atomic<unsigned> Releases{0};

void OnRelease(int) {
    Releases.fetch_add(1);
}

enum class TPlace { Root, DeadFolder, InDead, SlowFolder, InSlow, StaleFolder, InStale, Nowhere };

// The files stale/ lists.
const char* const StaleFiles[] = {"Titel.mp3", "Lied.wav"};

TPlace PlaceOf(const char* path, const TShareEntry** entry = nullptr) {
    const std::string p = path;
    if (p == "/")
        return TPlace::Root;
    if (p == "/dead")
        return TPlace::DeadFolder;
    if (p.rfind("/dead/", 0) == 0)
        return TPlace::InDead;
    if (p == "/stale")
        return TPlace::StaleFolder;
    if (p.rfind("/stale/", 0) == 0)
        return TPlace::InStale;
    if (p == "/slow")
        return TPlace::SlowFolder;
    if (p.rfind("/slow/", 0) == 0) {
        const auto found = SlowByName.find(p.substr(6));
        if (found == SlowByName.end())
            return TPlace::Nowhere;
        if (entry)
            *entry = found->second;
        return TPlace::InSlow;
    }
    return TPlace::Nowhere;
}

// A call into dead/: no answer until an interrupt, a release or the end.
int NeverAnswer() {
    const unsigned releases = Releases.load();
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    for (;;) {
        if (fuse_interrupted())
            return -EINTR;
        if (Releases.load() != releases || fuse_session_exited(session))
            return -EIO;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Delay() {
    std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
}

void FolderStat(struct stat* st) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
}

void FileStat(struct stat* st, std::int64_t size) {
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = size;
}

// Turns off the kernel's caches of names and attributes, lets the callers'
// interrupts through to the calls, and lets calls into one folder run at once.
void* Init(fuse_conn_info* conn, fuse_config* config) {
    if (conn->capable & FUSE_CAP_PARALLEL_DIROPS)
        conn->want |= FUSE_CAP_PARALLEL_DIROPS;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->intr = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    const TShareEntry* entry = nullptr;
    switch (PlaceOf(path, &entry)) {
    case TPlace::Root:
    case TPlace::DeadFolder:
    case TPlace::SlowFolder:
    case TPlace::StaleFolder:
        FolderStat(st);
        return 0;
    case TPlace::InDead:
    case TPlace::InStale:
        return NeverAnswer();
    case TPlace::InSlow:
        Delay();
        if (entry->Folder)
            FolderStat(st);
        else
            FileStat(st, entry->Size);
        return 0;
    default:
        return -ENOENT;
    }
}

int OpenDir(const char* path, fuse_file_info*) {
    switch (PlaceOf(path)) {
    case TPlace::Root:
    case TPlace::StaleFolder:
        return 0;
    case TPlace::DeadFolder:
    case TPlace::InDead:
        return NeverAnswer();
    case TPlace::SlowFolder:
        Delay();
        return 0;
    case TPlace::InSlow:
        Delay();
        return 0; // the slow subfolders are empty
    default:
        return -ENOENT;
    }
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
            fuse_readdir_flags) {
    const TPlace place = PlaceOf(path);
    if (place == TPlace::DeadFolder || place == TPlace::InDead)
        return NeverAnswer();
    if (place == TPlace::InSlow || place == TPlace::SlowFolder)
        Delay();
    // Offsets: 1 and 2 for "." and "..", then 3 + the entry's index.
    std::vector<std::pair<std::string, const struct stat*>> names;
    struct stat folder {}, file {};
    FolderStat(&folder);
    FileStat(&file, 0);
    if (place == TPlace::Root) {
        names = {{".", &folder},
                 {"..", &folder},
                 {"dead", &folder},
                 {"slow", &folder},
                 {"stale", &folder}};
    } else if (place == TPlace::StaleFolder) {
        names = {{".", &folder}, {"..", &folder}};
        for (const char* name : StaleFiles)
            names.emplace_back(name, &file); // typed: the listing needs no call into them
    } else if (place == TPlace::SlowFolder) {
        names = {{".", nullptr}, {"..", nullptr}};
        for (const TShareEntry& e : Slow)
            names.emplace_back(e.Name, nullptr); // no type: each entry must be asked
    } else if (place == TPlace::InSlow) {
        names = {{".", nullptr}, {"..", nullptr}};
    } else {
        return -ENOENT;
    }
    for (size_t i = size_t(offset); i < names.size(); ++i)
        if (fill(buffer, names[i].first.c_str(), names[i].second, off_t(i + 1),
                 fuse_fill_dir_flags(0)))
            break; // the buffer is full: the kernel asks again from here
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    const TShareEntry* entry = nullptr;
    switch (PlaceOf(path, &entry)) {
    case TPlace::InDead:
    case TPlace::InStale:
        return NeverAnswer();
    case TPlace::InSlow:
        Delay();
        if (entry->Folder)
            return -EISDIR;
        if ((info->flags & O_ACCMODE) != O_RDONLY)
            return -EROFS;
        return 0;
    default:
        return -ENOENT;
    }
}

// Files hold zeros.
int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    const TShareEntry* entry = nullptr;
    if (PlaceOf(path, &entry) != TPlace::InSlow || entry->Folder)
        return -EIO;
    Delay();
    if (offset >= entry->Size)
        return 0;
    const size_t n = std::min<size_t>(size, size_t(entry->Size - offset));
    std::memset(buffer, 0, n);
    return int(n);
}

} // namespace

int main(int argc, char** argv) {
    // The file system lives no longer than whoever started it.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 1;

    int files = 40;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc)
            DelayMs = std::atoi(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    Slow = SlowEntries(files);
    for (const TShareEntry& e : Slow)
        SlowByName[e.Name] = &e;
    std::signal(SIGUSR2, OnRelease);
    args.push_back(const_cast<char*>("-f"));
    // Callers of the tests ask several entries at once, and dead calls sit on
    // their threads.
    args.push_back(const_cast<char*>("-o"));
    args.push_back(const_cast<char*>("max_threads=64,max_idle_threads=64,fsname=sonello-share"));

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}

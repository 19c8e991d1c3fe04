#include "MidiHandOver.h"

#include "MediaFile.h"

#include <mutex>
#include <sys/stat.h>

namespace {

// The file as the song was read from it: the same while its device, inode,
// size and both change times are.
struct TIdentity {
    quint64 Device = 0, Inode = 0;
    qint64 Size = 0, Modified = 0, Changed = 0; // times in ns
    bool operator==(const TIdentity&) const = default;
};

bool IdentityOf(const TMediaFileReader& file, TIdentity* identity) {
    struct stat st {};
    if (!file.IsOpen() || !file.Stat(&st))
        return false;
    *identity = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                 qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

// Written by the player's thread, taken on a streaming thread.
struct TKept {
    std::mutex Lock;
    QByteArray Path;
    TIdentity Identity;
    TMidiSong Song;
    bool Full = false;
};

TKept& Kept() {
    static TKept kept;
    return kept;
}

} // namespace

void HandOverMidiSong(const TMediaFileReader& file, const QByteArray& path, TMidiSong song) {
    TIdentity identity;
    const bool known = IdentityOf(file, &identity);
    TKept& kept = Kept();
    TMidiSong dropped;
    std::lock_guard lock(kept.Lock);
    std::swap(dropped, kept.Song); // freed after the lock is let go
    kept.Full = known;
    if (!known)
        return;
    kept.Path = path;
    kept.Identity = identity;
    kept.Song = std::move(song);
}

bool TakeMidiSong(const TMediaFileReader& file, const QByteArray& path, TMidiSong* song) {
    TIdentity identity;
    if (!IdentityOf(file, &identity))
        return false;
    TKept& kept = Kept();
    std::lock_guard lock(kept.Lock);
    if (!kept.Full || kept.Path != path || !(kept.Identity == identity))
        return false;
    *song = std::move(kept.Song);
    kept.Song = TMidiSong();
    kept.Full = false;
    return true;
}

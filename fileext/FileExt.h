#pragma once
// File utilities: the drives, the subfolders and files of a folder, the size
// of a file, and the texts shown for sizes and times.
//
// Paths and names are the bytes exactly as the kernel gives them; they need
// not be valid UTF-8. Folder paths end with "/". None of these functions shows
// anything or throws to its caller.
//
// The listings and the size probe never call into a file system on the
// caller's thread: the calls run on workers (FileSystemCall.h) while the
// caller waits, answering its window through pump when it gives one. A file
// system that does not answer within the deadline counts as one that cannot
// be read: a folder gives what a folder that cannot be entered gives, a file
// the size -1. A pump that ends the wait gives the same.

#include "FileSystemCall.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>
#include <vector>

// Drive type codes.
enum : quint8 {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6
};

// One mounted file system as the tree shows it.
class TDrive {
public:
    QByteArray Letter; // the mount point as shown in the caption: "/", "/media/cdrom"
    QByteArray Root;   // the mount point with a trailing "/": "/", "/media/cdrom/"
    quint8 DriveType = 0;
};

// The mount points of the real file systems of this process's mount
// namespace, "/" first, then ascending by path. Mount points that are not
// folders (files bound over files) are left out; "/" is always present.
std::vector<TDrive> GetDriveList();

// The drives that a mount table in the format of /proc/self/mountinfo
// describes, with removable media recognised through the sysfs tree at
// sysRoot (normally "/sys"). Pseudo file systems, the system's own RAM file
// systems under /run, and everything at or below /proc, /sys and /dev are left
// out; a mount point mounted more than once is given once, with the type of
// its topmost mount. Malformed lines are skipped.
std::vector<TDrive> ParseMountTable(const QByteArray& mountinfo, const QString& sysRoot);

// The names of the subfolders of Folder (directories and symlinks to
// directories), hidden ones included, ascending by their bracketed text
// ("[name]") ignoring case in the current locale; ties go by the raw bytes.
// No list when Folder is not an existing folder; an empty list when it cannot
// be read, or when Folder lacks its trailing "/".
std::optional<QByteArrayList> GetSubFolders(const QByteArray& Folder, const TWaitPump& pump = {});

// The names of the files in Folder (regular files and symlinks to regular
// files), hidden ones included, ascending by name ignoring case in the current
// locale; ties go by the raw bytes. FIFOs, sockets and devices are never
// listed. No list when Folder is not an existing folder or cannot be read; an
// empty list when Folder lacks its trailing "/". The directory read's entry
// types are taken as they come; only the entries it gives no type for (and
// symlinks) are asked for their kind, several at a time.
std::optional<QByteArrayList> GetFiles(const QByteArray& Folder, const TWaitPump& pump = {});

// Told on the caller's thread when a folder listing of GetSubFolders or
// GetFiles has read its 100th entry (true: seen while the caller answers its
// window, or once the reading is over), and again when that listing is
// complete (false), whichever way it ends. Every entry of the folder counts, "." and ".." included, not
// only those of the kind asked for. The window shows the wait cursor in
// between; without a hook nobody is told.
using TListingBusyHook = void (*)(bool busy);
void SetListingBusyHook(TListingBusyHook hook);
TListingBusyHook ListingBusyHook();

// The length in bytes of a regular file (or of the regular file a symlink
// leads to) that can be opened for reading; -1 otherwise. The file is opened
// for reading only, and nothing but a regular file is ever opened.
qint64 ProbeFileSize(const QByteArray& FileName, const TWaitPump& pump = {});

// Size text of a byte count with the current locale's decimal separator:
// "" for -1, "1023 Byte", "1,50 KB", "488 KB", "3,34 MB", "2,00 GB",
// "150 GB", "1,25 TB". Never throws; "Fehler" if the text cannot be built.
QString SizeToText(qint64 Count);

// Minutes-and-seconds text of a millisecond count: "" for -1, "0:00",
// "83:45". Minutes are never folded into hours.
QString TimeToText(int Milliseconds);

// A file-system name as display text; bytes that are not valid UTF-8 show as
// replacement characters.
QString FileNameText(const QByteArray& name);

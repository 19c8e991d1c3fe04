#pragma once
// A fuzz input as a file that the readers open by path: an anonymous file in
// memory, optionally made longer by a hole (read as zeros, costing no memory)
// so that the readers meet large sizes too.

#include <QByteArray>

#include <sys/mman.h>
#include <unistd.h>

class TMemFile {
public:
    TMemFile(const uint8_t* data, size_t size, off_t holeAfter = 0) {
        FFd = ::memfd_create("fuzz", MFD_CLOEXEC);
        if (FFd < 0)
            return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(FFd, data + done, size - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (holeAfter > 0 && ::ftruncate(FFd, off_t(size) + holeAfter) != 0)
            return;
        FPath = "/proc/self/fd/" + QByteArray::number(FFd);
    }
    ~TMemFile() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TMemFile(const TMemFile&) = delete;
    TMemFile& operator=(const TMemFile&) = delete;

    // Empty when the file could not be made.
    const QByteArray& Path() const { return FPath; }

private:
    int FFd = -1;
    QByteArray FPath;
};

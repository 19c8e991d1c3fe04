#include "MediaFile.h"

#include "FileSystemCall.h"

#include <memory>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor that closes itself: one opened by a call whose caller stopped
// waiting is closed by whoever lets go of it last.
struct TOpened {
    int Fd = -1;
    qint64 Size = 0;
    int Error = 0;     // errno of the open or fstat
    bool Regular = false;
    ~TOpened() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

const QString NoAnswer = QStringLiteral("Das Dateisystem antwortet nicht");

// A descriptor of its own for a call into the file system, which closes it:
// one still stuck when the reader has gone never touches another file.
std::shared_ptr<TOpened> OwnDescriptor(int fd) {
    auto own = std::make_shared<TOpened>();
    own->Fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return own->Fd < 0 ? nullptr : own;
}

} // namespace

TMediaFileReader::TMediaFileReader(const QByteArray& path) : FPath(path) {
    auto opened = std::make_shared<TOpened>();
    // The job holds path and opened by value, since it may still be running after this constructor
    // has returned.
    const TCallEnd end = TFileSystemCalls::Run(path, [path, opened] {
        // O_NONBLOCK keeps open() from waiting for a writer on a FIFO;
        // fstat() then tells us what was actually opened, so a file replaced
        // between a listing and now is judged by what it is now.
        opened->Fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        TFileSystemCalls::Answered();
        if (opened->Fd < 0) {
            opened->Error = errno;
            return;
        }
        struct stat st {};
        if (::fstat(opened->Fd, &st) != 0) {
            opened->Error = errno;
            return;
        }
        opened->Regular = S_ISREG(st.st_mode);
        opened->Size = st.st_size;
    });
    // Without an answer the job may still be writing to opened, so none of its fields are looked
    // at here.
    if (end != TCallEnd::Answered) {
        FError = NoAnswer;
        return;
    }
    if (opened->Error != 0) {
        FError = QString::fromLocal8Bit(std::strerror(opened->Error));
        return;
    }
    if (!opened->Regular) {
        FError = QStringLiteral("Keine reguläre Datei");
        return;
    }
    // Leaves -1 behind, so that the destructor of TOpened does not close the descriptor the reader
    // now owns.
    FFd = std::exchange(opened->Fd, -1);
    FSize = opened->Size;
}

std::shared_ptr<const TMediaFileReader> TMediaFileReader::Duplicate() const {
    // make_shared cannot reach the private default constructor.
    std::shared_ptr<TMediaFileReader> copy(new TMediaFileReader);
    copy->FError = FError;
    if (FFd >= 0) {
        copy->FFd = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
        if (copy->FFd >= 0)
            copy->FSize = FSize;
        else
            copy->FError = QString::fromLocal8Bit(std::strerror(errno));
    }
    return copy;
}

TMediaFileReader::~TMediaFileReader() {
    if (FFd >= 0)
        ::close(FFd);
}

namespace {

QByteArray ReadFrom(int fd, qint64 offset, qint64 len) {
    QByteArray data(len, Qt::Uninitialized);
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, data.data() + done, len - done, offset + done);
        TFileSystemCalls::Answered();
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        done += n;
    }
    data.truncate(done);
    return data;
}

std::optional<struct stat> StatOf(int fd) {
    struct stat attributes {};
    const bool taken = ::fstat(fd, &attributes) == 0;
    TFileSystemCalls::Answered();
    if (!taken)
        return std::nullopt;
    return attributes;
}

} // namespace

// A job on a file system worker reads through the reader's own descriptor:
// its calls are made there and then, while the reader lives. Anyone else
// hands a descriptor of the call's own to a worker.
QByteArray TMediaFileReader::ReadAt(qint64 offset, qint64 len) const {
    if (FFd < 0 || offset < 0 || len <= 0 || offset >= FSize)
        return {};
    len = qMin(len, FSize - offset);
    if (TFileSystemCalls::OnWorker())
        return ReadFrom(FFd, offset, len);
    const std::shared_ptr<TOpened> fd = OwnDescriptor(FFd);
    if (!fd)
        return {};
    const std::optional<QByteArray> read = CallFileSystem<QByteArray>(
        FPath, [fd, offset, len] { return ReadFrom(fd->Fd, offset, len); });
    return read.value_or(QByteArray());
}

bool TMediaFileReader::Stat(struct stat* st) const {
    if (FFd < 0)
        return false;
    std::optional<std::optional<struct stat>> taken;
    if (TFileSystemCalls::OnWorker()) {
        taken = StatOf(FFd);
    } else {
        const std::shared_ptr<TOpened> fd = OwnDescriptor(FFd);
        if (!fd)
            return false;
        taken = CallFileSystem<std::optional<struct stat>>(FPath,
                                                           [fd] { return StatOf(fd->Fd); });
    }
    if (!taken || !*taken)
        return false;
    *st = **taken;
    return true;
}

QByteArray TMediaFileReader::ReadAll(qint64 maxSize) const {
    if (FSize > maxSize)
        return {};
    // FSize dates from the open, so bytes appended since then are not returned.
    return ReadAt(0, FSize);
}

quint16 ReadLE16(const char* p) {
    // A signed char of 0x80 or more would be sign-extended over the other byte. The bytes 34 12
    // (hex) give 0x1234; the caller makes sure that both can be read.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 ReadLE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened before its shift, since 0x80 or more shifted left by 24 does not fit an
    // int.
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint32 ReadBE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

TMediaKind DetectMediaKind(const QByteArray& head) {
    if (head.startsWith("MThd"))
        return TMediaKind::Midi;
    // The form type follows the four size bytes, which are not checked; a RIFF head cut short of
    // 12 bytes counts as Other.
    if (head.size() >= 12 && head.startsWith("RIFF")) {
        const QByteArray form = head.mid(8, 4);
        if (form == "WAVE")
            return TMediaKind::Wave;
        if (form == "RMID")
            return TMediaKind::Midi;
        if (form == "CDDA")
            return TMediaKind::CdAudio;
    }
    return TMediaKind::Other;
}

#include "MediaFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TMediaFileReader::TMediaFileReader(const QByteArray& path) {
    // O_NONBLOCK keeps open() from waiting for a writer on a FIFO; fstat()
    // then tells us what was actually opened, so a file replaced between a
    // listing and now is judged by what it is now.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FError = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        FError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        FError = QStringLiteral("Keine reguläre Datei");
        ::close(fd);
        return;
    }
    FFd = fd;
    FSize = st.st_size;
}

std::shared_ptr<const TMediaFileReader> TMediaFileReader::Duplicate() const {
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

QByteArray TMediaFileReader::ReadAt(qint64 offset, qint64 len) const {
    if (FFd < 0 || offset < 0 || len <= 0 || offset >= FSize)
        return {};
    len = qMin(len, FSize - offset);
    QByteArray data(len, Qt::Uninitialized);
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(FFd, data.data() + done, len - done, offset + done);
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

QByteArray TMediaFileReader::ReadAll(qint64 maxSize) const {
    if (FSize > maxSize)
        return {};
    return ReadAt(0, FSize);
}

quint16 ReadLE16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 ReadLE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint32 ReadBE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

TMediaKind DetectMediaKind(const QByteArray& head) {
    if (head.startsWith("MThd"))
        return TMediaKind::Midi;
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

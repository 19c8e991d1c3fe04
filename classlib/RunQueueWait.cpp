#include "RunQueueWait.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reads up to size - 1 bytes from offset 0 and ends them with a NUL; the
// length read, or -1.
ssize_t ReadText(int fd, char* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::pread(fd, buffer, size - 1, 0);
    } while (n < 0 && errno == EINTR);
    buffer[n > 0 ? n : 0] = '\0';
    return n;
}

ssize_t ReadTextFile(const char* path, char* buffer, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = '\0';
        return -1;
    }
    const ssize_t n = ReadText(fd, buffer, size);
    ::close(fd);
    return n;
}

// The second number of a schedstat line: "<ran ns> <waited ns> <slices>".
std::optional<qint64> WaitOfSchedStat(const char* text) {
    long long ran = 0, waited = 0;
    if (std::sscanf(text, "%lld %lld", &ran, &waited) != 2 || waited < 0)
        return std::nullopt;
    return qint64(waited);
}

// The thread's schedstat, kept open for as long as the thread lives.
class TOwnSchedStat {
public:
    ~TOwnSchedStat() {
        if (FFd >= 0)
            ::close(FFd);
    }
    qint64 WaitNs() {
        if (FFd == -1)
            FFd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (FFd < 0) {
            FFd = -2; // not to be had: not tried again
            return 0;
        }
        char text[96];
        if (ReadText(FFd, text, sizeof text) <= 0)
            return 0;
        return WaitOfSchedStat(text).value_or(0);
    }

private:
    int FFd = -1;
};

} // namespace

qint64 OwnRunQueueWaitNs() {
    thread_local TOwnSchedStat own;
    return own.WaitNs();
}

pid_t OwnThreadId() {
    return pid_t(::syscall(SYS_gettid));
}

std::optional<TThreadWait> ThreadWait(pid_t tid) {
    char path[64];
    // "<tid> (<name>) <state> ...": the name may hold blanks and brackets,
    // the state follows its last closing bracket.
    char stat[512];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    if (ReadTextFile(path, stat, sizeof stat) <= 0)
        return std::nullopt;
    const char* close = std::strrchr(stat, ')');
    if (!close || close[1] != ' ' || close[2] == '\0')
        return std::nullopt;
    TThreadWait wait;
    wait.Runnable = close[2] == 'R';
    char sched[96];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    if (ReadTextFile(path, sched, sizeof sched) > 0)
        wait.WaitNs = WaitOfSchedStat(sched).value_or(0);
    return wait;
}

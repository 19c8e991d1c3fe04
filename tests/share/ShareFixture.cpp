/*
 * Spawns the share's file system on a temporary folder and waits for the kernel to list the mount,
 * so that a finished constructor leaves either a usable Root or a reason in Error. The destructor
 * ends the process first and then detaches a mount that is still listed. FPid ties the steps
 * together: signals go out only while it is positive.
 */
#include "ShareFixture.h"

#include <QFile>

#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Polls without blocking, so that the wait has a bound. The first check comes before any sleep: a
// waitMs of 0 checks once.
bool Ended(pid_t pid, int waitMs) {
    for (int waited = 0;; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        if (waited >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TShareFixture::TShareFixture(int files, int delayMs) {
    if (!FDir.isValid()) {
        Error = QStringLiteral("no folder for the mount point");
        return;
    }
    const QByteArray point = QFile::encodeName(FDir.path());
    const QByteArray filesArg = QByteArray::number(files);
    const QByteArray delayArg = QByteArray::number(delayMs);
    const char* argv[] = {SONELLO_SHARE_FS, point.constData(), "--files",       filesArg.constData(),
                          "--delay-ms",     delayArg.constData(), nullptr};
    if (::posix_spawn(&FPid, SONELLO_SHARE_FS, nullptr, nullptr, const_cast<char**>(argv),
                      environ) != 0) {
        // Must not stay undefined after a failed spawn; the destructor and Release send nothing
        // for -1.
        FPid = -1;
        Error = QStringLiteral("the file system did not start");
        return;
    }
    Root = point + '/';
    for (int waited = 0; !Mounted(); waited += 10) {
        // Gives up after about 10 s, or as soon as the child has ended, since no mount can follow
        // then.
        if (waited >= 10000 || ::waitpid(FPid, nullptr, WNOHANG) == FPid) {
            Error = QStringLiteral("the file system was not mounted (is /dev/fuse there?)");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TShareFixture::~TShareFixture() {
    if (FPid > 0) {
        // Ending the file system answers every call still waiting, and it
        // unmounts itself; one that does not end is killed, which aborts
        // the connection.
        ::kill(FPid, SIGTERM);
        if (!Ended(FPid, 5000)) {
            ::kill(FPid, SIGKILL);
            Ended(FPid, 5000);
        }
    }
    if (Mounted())
        ::umount2(FDir.path().toLocal8Bit().constData(), MNT_DETACH);
}

void TShareFixture::Release() {
    if (FPid > 0)
        ::kill(FPid, SIGUSR2);
}

// Read from the kernel's mount table, which never asks the file system.
bool TShareFixture::Mounted() const {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Fields in mountinfo are separated by spaces; with them on both sides /tmp/a does not match
    // /tmp/ab or /tmp/a/b.
    const QByteArray point = ' ' + QFile::encodeName(FDir.path()) + ' ';
    return table.readAll().contains(point);
}

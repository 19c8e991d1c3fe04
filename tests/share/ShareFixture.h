#pragma once
// The tests' share (ShareTree.h) mounted in a folder of its own for as long
// as the fixture lives, and always unmounted: the fixture ends the file
// system (which answers every call still waiting) and unmounts it; the file
// system ends by itself when the test process dies. The tests run in a
// mount namespace of their own besides, which takes any mount left behind
// with it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class TShareFixture {
public:
    // files: entries of slow/; delayMs: how long each call into it takes.
    explicit TShareFixture(int files = 40, int delayMs = 20);
    ~TShareFixture();
    TShareFixture(const TShareFixture&) = delete;
    TShareFixture& operator=(const TShareFixture&) = delete;

    // Why the share is not mounted; empty when it is.
    QString Error;
    // The mount point with a trailing "/".
    QByteArray Root;
    QByteArray Dead() const { return Root + "dead/"; }
    QByteArray Slow() const { return Root + "slow/"; }
    QByteArray Stale() const { return Root + "stale/"; }

    // Every call waiting in dead/ or stale/ ends with an I/O error.
    void Release();

private:
    bool Mounted() const;

    QTemporaryDir FDir;
    pid_t FPid = -1;
};

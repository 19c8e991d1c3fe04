#pragma once
// A session bus of the test's own: a dbus-daemon started for the test and
// ended with it, so that no test talks to the desktop it runs on.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QString>

class TPrivateBus {
public:
    TPrivateBus() {
        FDaemon.setProgram(QStringLiteral("dbus-daemon"));
        FDaemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()});
        FDaemon.setProcessChannelMode(QProcess::SeparateChannels);
        FDaemon.start();
        if (!FDaemon.waitForStarted(10000))
            return;
        // The daemon prints its address once it listens.
        const QDeadlineTimer deadline(20000);
        while (!FDaemon.canReadLine() && !deadline.hasExpired() &&
               FDaemon.state() == QProcess::Running)
            FDaemon.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        if (FDaemon.canReadLine())
            Address = QString::fromUtf8(FDaemon.readLine().trimmed());
    }
    ~TPrivateBus() {
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(5000))
            FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    // Empty when the daemon could not be started.
    QString Address;

private:
    QProcess FDaemon;
};

#include "Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

TSession::TSession(const QString& dir) : FDir(dir) {
    if (!StartX())
        return;
    FBus = std::make_unique<TPrivateBus>();
    if (FBus->Address.isEmpty()) {
        Error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    FSound = std::make_unique<TSoundServer>(TSoundServer::FromEnvironment(),
                                            FDir + QStringLiteral("/sound"));
    Error = FSound->Error;
}

TSession::~TSession() {
    FSound.reset();
    FBus.reset();
    End(FX);
}

void TSession::End(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The server picks a free display itself and names it on its output.
bool TSession::StartX() {
    FX.setProgram(QStringLiteral("Xvfb"));
    FX.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    FX.setStandardErrorFile(FDir + QStringLiteral("/xvfb.log"));
    FX.start();
    const QDeadlineTimer deadline(30000);
    while (!FX.canReadLine() && !deadline.hasExpired() && FX.state() != QProcess::NotRunning)
        FX.waitForReadyRead(500);
    if (!FX.canReadLine()) {
        Error = QStringLiteral("Xvfb did not start");
        return false;
    }
    FDisplay = QLatin1Char(':') + QString::fromLatin1(FX.readLine().trimmed());
    return true;
}

QProcessEnvironment TSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "PULSE_SINK", "PULSE_RUNTIME_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PULSE_SERVER"), FSound ? FSound->Address : QString());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir + QStringLiteral("/sound/run"));
    return env;
}

bool TSession::Run(const QString& program, const QStringList& args, QByteArray* out,
                   int timeoutMs) const {
    return RunTool(Environment(), program, args, out, timeoutMs);
}

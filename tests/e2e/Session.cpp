#include "Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

const QString SinkName = QStringLiteral("sonello_e2e");

} // namespace

TSession::TSession(const QString& dir) : FDir(dir) {
    if (!StartX())
        return;
    FBus = std::make_unique<TPrivateBus>();
    if (FBus->Address.isEmpty()) {
        Error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    StartSound();
}

TSession::~TSession() {
    End(FRecorder);
    End(FSound);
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

// A sound server with no configuration of its own: one null sink, and the
// native protocol on a socket below dir, open to anyone who can reach it.
bool TSession::StartSound() {
    const QString home = FDir + QStringLiteral("/pulse");
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = home + QStringLiteral("/native");
    FPulseServer = QStringLiteral("unix:") + socket;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "PULSE_SERVER", "PULSE_RUNTIME_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    FSound.setProcessEnvironment(env);
    FSound.setProgram(QStringLiteral("pulseaudio"));
    FSound.setArguments(
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--disallow-exit"),
         QStringLiteral("--load=module-null-sink sink_name=") + SinkName +
             QStringLiteral(" rate=44100 channels=1 format=s16le norewinds=1"),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    FSound.setStandardOutputFile(FDir + QStringLiteral("/pulseaudio.log"));
    FSound.setStandardErrorFile(FDir + QStringLiteral("/pulseaudio.log"), QIODevice::Append);
    FSound.start();
    if (!FSound.waitForStarted(10000)) {
        Error = QStringLiteral("pulseaudio did not start");
        return false;
    }
    // Ready once it answers.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && FSound.state() == QProcess::Running) {
        if (Run(QStringLiteral("pactl"), {QStringLiteral("info")}, nullptr, 5000))
            return true;
        QThread::msleep(100);
    }
    Error = QStringLiteral("pulseaudio does not answer");
    return false;
}

QProcessEnvironment TSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "PULSE_SINK", "PULSE_RUNTIME_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PULSE_SERVER"), FPulseServer);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir + QStringLiteral("/pulse/run"));
    return env;
}

bool TSession::Run(const QString& program, const QStringList& args, QByteArray* out,
                   int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TSession::StartRecording() {
    FRecorder.setProcessEnvironment(Environment());
    FRecorder.setStandardOutputFile(FDir + QStringLiteral("/monitor.raw"));
    FRecorder.setStandardErrorFile(FDir + QStringLiteral("/recorder.log"));
    FRecorder.start(QStringLiteral("pacat"),
                    {QStringLiteral("--record"), QStringLiteral("--raw"),
                     QStringLiteral("--device=") + SinkName + QStringLiteral(".monitor"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    return FRecorder.waitForStarted(10000);
}

// What the recorder wrote since the last call.
QByteArray TSession::TakeRecorded() {
    QFile file(FDir + QStringLiteral("/monitor.raw"));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(FTaken))
        return {};
    const QByteArray bytes = file.readAll();
    FTaken += bytes.size();
    return bytes;
}

bool TSession::FindWindow(const QString& titlePattern, int minWidth, QString* id, int* width,
                          int* height) const {
    QByteArray ids;
    Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), titlePattern},
        &ids);
    for (const QByteArray& candidate : ids.split('\n')) {
        QByteArray shape;
        if (candidate.isEmpty() ||
            !Run(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                  QString::fromLatin1(candidate)},
                 &shape))
            continue;
        int w = 0, h = 0;
        for (const QByteArray& line : shape.split('\n')) {
            if (line.startsWith("WIDTH="))
                w = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                h = line.mid(7).toInt();
        }
        if (w >= minWidth) {
            *id = QString::fromLatin1(candidate);
            *width = w;
            *height = h;
            return true;
        }
    }
    return false;
}

#include "Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The last bytes of a log file, or a note that it is missing.
QString Tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(%1: none)").arg(path);
    if (file.size() > 3000)
        file.seek(file.size() - 3000);
    return QStringLiteral("--- %1:\n%2").arg(path, QString::fromUtf8(file.readAll()));
}

} // namespace

TSession::TSession(const QString& dir) : FDir(dir) {
    if (!StartWithTries(QStringLiteral("Xvfb"), [this] { return StartX(); }) ||
        !StartWithTries(QStringLiteral("dbus-daemon"), [this] { return StartBus(); }))
        return;
    // The sound server makes its own tries and reports them with its logs.
    FSound = std::make_unique<TSoundServer>(TSoundServer::FromEnvironment(),
                                            FDir + QStringLiteral("/sound"));
    if (!FSound->Error.isEmpty())
        Error = FSound->Error + QLatin1Char('\n') + Tail(FDir + QStringLiteral("/xvfb.log"));
}

TSession::~TSession() {
    End(FWindowManager);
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

// A server that fails to start on a loaded machine gets another try; the
// failures are printed with the logs, so that one that keeps failing shows.
bool TSession::StartWithTries(const QString& name, const std::function<bool()>& start) {
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        FWhy.clear();
        if (start())
            return true;
        qWarning("%s, try %d of %d: %s\n%s", qPrintable(name), attempt, Tries, qPrintable(FWhy),
                 qPrintable(Logs()));
    }
    Error = QStringLiteral("%1 did not start in %2 tries: %3\n%4")
                .arg(name)
                .arg(Tries)
                .arg(FWhy, Logs());
    return false;
}

// The server picks a free display itself and names it on its output once it
// listens. -noreset: by default the server resets whenever its last client
// leaves, and a client that connects meanwhile is turned away ("unable to
// open display"). The test's tools (this check, xdotool polling for the
// window) come and go while the program is still starting, slowly under the
// sanitizers, so its one connection could fall into such a reset.
bool TSession::StartX() {
    End(FX);
    FX.setProgram(QStringLiteral("Xvfb"));
    FX.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-noreset")});
    FX.setStandardErrorFile(FDir + QStringLiteral("/xvfb.log"), QIODevice::Append);
    FX.start();
    const QDeadlineTimer deadline(30000);
    while (!FX.canReadLine() && !deadline.hasExpired() && FX.state() != QProcess::NotRunning)
        FX.waitForReadyRead(500);
    if (!FX.canReadLine()) {
        FWhy = QStringLiteral("Xvfb named no display");
        return false;
    }
    FDisplay = QLatin1Char(':') + QString::fromLatin1(FX.readLine().trimmed());
    // Named is not yet proven: a client must get through, as the program's will.
    if (!QTest::qWaitFor([this] { return DisplayAnswers(); }, 20000)) {
        FWhy = QStringLiteral("Xvfb named %1, which does not answer").arg(FDisplay);
        return false;
    }
    return true;
}

bool TSession::DisplayAnswers() const {
    return FX.state() == QProcess::Running &&
           Run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, nullptr, 5000);
}

bool TSession::StartBus() {
    FBus = std::make_unique<TPrivateBus>();
    if (FBus->Address.isEmpty()) {
        FWhy = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    return true;
}

QString TSession::Check() const {
    QStringList faults;
    if (!DisplayAnswers())
        faults << QStringLiteral("the X server at %1 does not answer (%2)")
                      .arg(FDisplay, FX.state() == QProcess::Running ? QStringLiteral("running")
                                                                     : QStringLiteral("ended"));
    if (!FSound || !FSound->Answering())
        faults << QStringLiteral("the sound server does not answer");
    if (faults.isEmpty())
        return QString();
    return faults.join(QStringLiteral("; ")) + QLatin1Char('\n') + Logs();
}

QString TSession::Logs() const {
    return Tail(FDir + QStringLiteral("/xvfb.log")) + QLatin1Char('\n') +
           (FSound ? FSound->Logs() : QString());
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

// openbox runs its start-up command once it has taken the screen over.
bool TSession::StartWindowManager() {
    const QString ready = FDir + QStringLiteral("/openbox.ready");
    QFile::remove(ready);
    FWindowManager.setProcessEnvironment(Environment());
    FWindowManager.setStandardOutputFile(FDir + QStringLiteral("/openbox.log"));
    FWindowManager.setStandardErrorFile(FDir + QStringLiteral("/openbox.log"), QIODevice::Append);
    FWindowManager.start(QStringLiteral("openbox"),
                         {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                          QStringLiteral("touch ") + ready});
    if (!FWindowManager.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(ready)) {
        if (deadline.hasExpired() || FWindowManager.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QImage TSession::Screenshot() const {
    const QString file = FDir + QStringLiteral("/screen.png");
    QFile::remove(file);
    if (!Run(QStringLiteral("gst-launch-1.0"),
             {QStringLiteral("-q"), QStringLiteral("ximagesrc"), QStringLiteral("num-buffers=1"),
              QStringLiteral("use-damage=false"), QStringLiteral("!"),
              QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("pngenc"),
              QStringLiteral("!"), QStringLiteral("filesink"),
              QStringLiteral("location=") + file}))
        return QImage();
    return QImage(file);
}

bool TSession::FindMainWindow(QString* id, int* width, int* height) const {
    return FindWindow(QStringLiteral("^Sonello$"), 700, id, width, height);
}

bool TSession::StartProgram(QProcess& process, const QString& program) const {
    const QString log = FDir + QStringLiteral("/sonello.log");
    QProcessEnvironment env = Environment();
    // The program's own account of what it was asked and did, for a failure.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sonello.*.debug=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
               QStringLiteral("%{time process} %{category}: %{message}"));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(log);
    process.setStandardErrorFile(log, QIODevice::Append);
    process.start(program, {});
    return process.waitForStarted(20000);
}

QString TSession::ProgramOutput() const {
    QFile log(FDir + QStringLiteral("/sonello.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = log.readAll();
    // A sanitizer's report is whole from its first line, which names the fault.
    qsizetype report = -1;
    for (const char* start : {"==ERROR: ", "WARNING: ThreadSanitizer: ", ": runtime error: "})
        if (report < 0)
            report = text.indexOf(start);
    if (report >= 0)
        return QString::fromUtf8(text.mid(qMax<qsizetype>(0, report - 200), 12000));
    return QString::fromUtf8(text.right(6000));
}

QString TSession::Running(QProcess& process) {
    // The state follows the process's end only when its events are taken.
    if (process.state() == QProcess::Running && !process.waitForFinished(0))
        return QStringLiteral("yes");
    return QStringLiteral("no, %1 %2")
        .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                         : QStringLiteral("ended"))
        .arg(process.exitCode());
}

bool TSession::WaitFor(const QProcess& process, const std::function<bool()>& condition,
                       int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(50);
    }
}

bool TSession::WaitForEnd(QProcess& process, int timeoutMs) {
    if (process.waitForFinished(timeoutMs))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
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

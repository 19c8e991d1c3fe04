/*
 * Runs a PulseAudio or PipeWire server with a null sink for the tests, in child processes that
 * keep their files under FDir, and records what the sink plays. The constructor goes straight to
 * Launch(), which starts the processes and polls them until the sink is the default output; a
 * failure is left as text in Error. The servers get FServerEnv, while clients such as pactl and
 * pacat get Environment(), where PULSE_SERVER leads to Address. Recording runs beside this: two
 * pacat processes write the sink's monitor to files, which are read back while they grow or as a
 * whole.
 */
#include "SoundServer.h"

#include "desktop/PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

// PipeWireSink below spells this name out a second time, and the two must stay equal: Answers()
// waits for this name as the default sink, and the recorders derive the monitor's name from it.
const QString TSoundServer::SinkName = QStringLiteral("sonello_null");

namespace {

// A null sink for PipeWire, made when the server starts, and the graph at
// its rate, so that nothing is resampled on the way to the monitor.
const char* const PipeWireSink = R"(context.properties = {
  default.clock.rate = 44100
  default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink
             node.name = "sonello_null" node.description = "Sonello null sink"
             media.class = "Audio/Sink" audio.position = [ %1 ] audio.rate = 44100
             object.linger = true monitor.channel-volumes = true } }
]
)";

} // namespace

// Launch()'s result is not kept here, so whoever builds the object has to look at Error, which is
// empty only after a successful start.
TSoundServer::TSoundServer(TServerKind kind, const QString& dir) : Kind(kind), FDir(dir) {
    const QString run = FDir + QStringLiteral("/run");
    QDir().mkpath(run);
    // XDG_RUNTIME_DIR has to belong to its user alone, and programs may refuse a folder that
    // others can enter.
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FServerEnv = QProcessEnvironment::systemEnvironment();
    // Without these variables the servers cannot find the user's own display, session bus or sound
    // server and attach to them.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_SINK", "PIPEWIRE_REMOTE"})
        FServerEnv.remove(QString::fromLatin1(name));
    FServerEnv.insert(QStringLiteral("HOME"), FDir);
    FServerEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    FServerEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir + QStringLiteral("/config"));
    FServerEnv.insert(QStringLiteral("XDG_STATE_HOME"), FDir + QStringLiteral("/state"));
    FServerEnv.insert(QStringLiteral("XDG_DATA_HOME"), FDir + QStringLiteral("/data"));
    Launch();
}

bool TSoundServer::Launch() {
    // Servers start slowly on a loaded machine, and once in a while not at
    // all: a bounded number of tries, each from scratch.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Error.clear();
        FLogs.clear();
        const bool started = Kind == TServerKind::PipeWire ? StartPipeWire() : StartPulseAudio();
        if (started && Answers())
            return true;
        // Start() and Answers() leave a precise reason where they know one; this general text
        // covers a server that ran out of time.
        if (Error.isEmpty())
            Error = Name(Kind) + QStringLiteral(" does not answer");
        Error += QStringLiteral("\n") + Logs();
        Kill();
    }
    return false;
}

// Goes backwards through the start order, so with PipeWire the PulseAudio service and the session
// manager end before the core they are connected to, and the bus goes last. SIGKILL also ends
// processes that Stall() has stopped, so no Resume() is needed first.
void TSoundServer::Kill() {
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        (*it)->kill();
        (*it)->waitForFinished(5000);
    }
    FProcesses.clear();
    FBus.reset();
}

// The recorders are clients of the old server, so they stop first and are not started again; the
// caller has to call StartRecording() anew. Address comes out the same, since it is built from
// FDir.
bool TSoundServer::Restart() {
    StopRecording();
    Kill();
    return Launch();
}

bool TSoundServer::UnloadSink() {
    if (Kind == TServerKind::PulseAudio)
        return Run(QStringLiteral("pactl"),
                   {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    // PipeWire's sink is an object of its configuration, not a module.
    QByteArray id;
    // grep prints the line with the node's name and the four lines before it, among them the one
    // with the id; sed keeps only the number, so "id 34, type ..." becomes 34. The shell returns
    // sed's exit status, so a sink that is not found shows up as empty output and not as a
    // failure, hence the isEmpty() check below.
    if (!RunTool(FServerEnv, QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("pw-cli ls Node | grep -B4 'node.name = \"%1\"' | "
                                 "sed -n 's/^[[:space:]]*id \\([0-9]*\\),.*/\\1/p'")
                      .arg(SinkName)},
                 &id))
        return false;
    id = id.trimmed();
    return !id.isEmpty() &&
           RunTool(FServerEnv, QStringLiteral("pw-cli"),
                   {QStringLiteral("destroy"), QString::fromLatin1(id)});
}

// The format arguments repeat those StartPulseAudio() gives the same module, so a sink loaded
// again behaves like the first one. Keep the two lists in step.
bool TSoundServer::LoadSink() {
    QStringList args = {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=") + SinkName, QStringLiteral("rate=44100")};
    if (!DesktopSink)
        args << QStringLiteral("channels=1") << QStringLiteral("format=s16le")
             << QStringLiteral("norewinds=1");
    else
        args << QStringLiteral("channels=2");
    // The sink must exist before it can be made the default.
    return Run(QStringLiteral("pactl"), args) &&
           Run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), SinkName});
}

// Resume() has to come before terminate(): a stopped process does not act on SIGTERM until it
// continues, so each wait below would run its full 5 s and end in kill().
TSoundServer::~TSoundServer() {
    StopRecording();
    Resume();
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }
    FBus.reset();
}

// Only the exact value "desktop" selects the stereo sink; unset or anything else means the mono
// one.
bool TSoundServer::DesktopSinkFromEnvironment() {
    return qgetenv("SONELLO_TEST_SINK") == "desktop";
}

QString TSoundServer::Describe() const {
    return Name(Kind) + (DesktopSink ? QStringLiteral(", a desktop's sink (stereo%1)")
                                           .arg(Kind == TServerKind::PulseAudio
                                                    ? QStringLiteral(", rewinds allowed")
                                                    : QString())
                                     : QStringLiteral(", a mono sink without rewinds"));
}

TServerKind TSoundServer::FromEnvironment() {
    return qgetenv("SONELLO_TEST_SOUND_SERVER") == "pipewire" ? TServerKind::PipeWire
                                                              : TServerKind::PulseAudio;
}

QString TSoundServer::Name(TServerKind kind) {
    return kind == TServerKind::PipeWire ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio");
}

// The child gets a copy of FServerEnv as it is at this moment, so callers must finish their
// changes to it first. True means only that the program was launched; whether it serves clients is
// for Answers() to find out.
bool TSoundServer::Start(QProcess& process, const QString& program, const QStringList& args,
                         const QString& log) {
    const QString path = FDir + QLatin1Char('/') + log;
    FLogs << path;
    process.setProcessEnvironment(FServerEnv);
    // Standard output empties the log, so a new try does not show lines of the one before;
    // standard error is appended to the same file.
    process.setStandardOutputFile(path);
    process.setStandardErrorFile(path, QIODevice::Append);
    // The server ends with the test, however the test ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        Error = program + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

bool TSoundServer::StartPulseAudio() {
    const QString socket = FDir + QStringLiteral("/native");
    Address = QStringLiteral("unix:") + socket;
    auto& server = FProcesses.emplace_back(std::make_unique<QProcess>());
    // With -n no default script is read, so the server has just the two modules loaded here.
    // --daemonize=no keeps it a direct child, which the QProcess can signal and wait for, and the
    // idle time of -1 keeps it alive while no client is connected.
    return Start(
        *server, QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--system=no"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--load=module-null-sink sink_name=") + SinkName +
             QString::fromLatin1(DesktopSink ? " rate=44100"
                                        : " rate=44100 channels=1 format=s16le norewinds=1"),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket},
        QStringLiteral("pulseaudio.log"));
}

// The order matters: the configuration is read when the core starts, the bus address must be in
// FServerEnv before the first Start(), and the two services need the core.
bool TSoundServer::StartPipeWire() {
    const QString confDir = FDir + QStringLiteral("/config/pipewire/pipewire.conf.d");
    QDir().mkpath(confDir);
    QFile conf(confDir + QStringLiteral("/sonello-null.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write(QByteArray(PipeWireSink)
                                                          .replace("%1", DesktopSink ? "FL FR"
                                                                                     : "MONO")) < 0) {
        Error = QStringLiteral("cannot write the PipeWire configuration");
        return false;
    }
    conf.close();
    // WirePlumber wants a session bus; it gets one of its own.
    FBus = std::make_unique<TPrivateBus>();
    if (FBus->Address.isEmpty()) {
        Error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    FServerEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address);
    // pipewire-pulse puts its socket at pulse/native below XDG_RUNTIME_DIR, which the constructor
    // set to FDir/run.
    Address = QStringLiteral("unix:") + FDir + QStringLiteral("/run/pulse/native");
    auto& pipewire = FProcesses.emplace_back(std::make_unique<QProcess>());
    if (!Start(*pipewire, QStringLiteral("pipewire"), {}, QStringLiteral("pipewire.log")))
        return false;
    // The session manager and the PulseAudio service connect to the core's
    // socket once it is there.
    const QDeadlineTimer deadline(20000);
    // Running out of time is no error here: the other two are started all the same, and Answers()
    // decides whether the whole set works.
    while (!QFile::exists(FDir + QStringLiteral("/run/pipewire-0")) && !deadline.hasExpired() &&
           pipewire->state() == QProcess::Running)
        QThread::msleep(20);
    auto& session = FProcesses.emplace_back(std::make_unique<QProcess>());
    if (!Start(*session, QStringLiteral("wireplumber"), {}, QStringLiteral("wireplumber.log")))
        return false;
    auto& pulse = FProcesses.emplace_back(std::make_unique<QProcess>());
    // Its log tells of streams that ran dry (StreamFaults).
    const QProcessEnvironment serverEnv = FServerEnv;
    FServerEnv.insert(QStringLiteral("PIPEWIRE_DEBUG"), QStringLiteral("2,mod.protocol-pulse:3"));
    const bool started = Start(*pulse, QStringLiteral("pipewire-pulse"), {},
                               QStringLiteral("pipewire-pulse.log"));
    // Start() reads FServerEnv itself, so the log setting is put in for that one call and taken
    // out again whether it worked or not. A later Restart() thus starts the other processes
    // without it.
    FServerEnv = serverEnv;
    return started;
}

// Ready once the PulseAudio protocol answers and the null sink is the
// default output.
bool TSoundServer::Answers() {
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        for (const auto& p : FProcesses)
            if (p->state() != QProcess::Running) {
                Error = p->program() + QStringLiteral(" ended");
                return false;
            }
        QByteArray out;
        // A reply alone is not enough, as the PulseAudio service can answer before the session
        // manager has chosen a default sink. The deadline is looked at only between tries, so a
        // hanging pactl can carry this past 30 s.
        if (Run(QStringLiteral("pactl"), {QStringLiteral("info")}, &out, 5000) &&
            out.contains("Default Sink: " + SinkName.toUtf8()))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A single look, without waiting for a start: it ignores which sink is the default, so it can be
// true after UnloadSink(), and it leaves Error alone. A stalled server makes pactl run into its 5
// s limit, which gives false.
bool TSoundServer::Answering() const {
    for (const auto& p : FProcesses)
        if (p->state() != QProcess::Running)
            return false;
    return !FProcesses.empty() && Run(QStringLiteral("pactl"), {QStringLiteral("info")}, nullptr, 5000);
}

QString TSoundServer::Logs() const {
    QString text;
    for (const QString& path : FLogs) {
        QFile log(path);
        if (log.open(QIODevice::ReadOnly))
            text += path + QStringLiteral(":\n") + QString::fromUtf8(log.readAll().right(1500));
    }
    return text;
}

// For clients, not for the servers: it starts from the test's own environment, so HOME and the XDG
// folders stay the user's. PULSE_SINK is dropped because it would send streams past the default
// sink.
QProcessEnvironment TSoundServer::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PULSE_SINK", "PULSE_RUNTIME_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("PULSE_SERVER"), Address);
    return env;
}

bool TSoundServer::ServeThisProcess() const {
    if (!Error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return false;
    }
    UseInThisProcess();
    return true;
}

// Call this before the process creates its PulseAudio context, since libpulse reads these
// variables at that point.
void TSoundServer::UseInThisProcess() const {
    // The client side: this server only, never one started on demand.
    const QString conf = FDir + QStringLiteral("/client.conf");
    QFile file(conf);
    if (file.open(QIODevice::WriteOnly))
        file.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(conf));
    qputenv("PULSE_SERVER", Address.toUtf8());
    qunsetenv("PULSE_SINK");
}

// False stands for a program that could not start, ran out of time, crashed or returned a non-zero
// code. After a timeout out is left as it was, but a program that fails by its exit code still
// fills it.
bool RunTool(const QProcessEnvironment& env, const QString& program, const QStringList& args,
             QByteArray* out, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(env);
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

bool TSoundServer::Run(const QString& program, const QStringList& args, QByteArray* out,
                       int timeoutMs) const {
    return RunTool(Environment(), program, args, out, timeoutMs);
}

// The stopped servers keep their sockets open, so clients wait for an answer and see no lost
// connection. The test for a positive id matters: QProcess gives 0 when nothing runs, and kill(0,
// ...) would stop the test's own process group.
void TSoundServer::Stall() {
    for (const auto& p : FProcesses)
        if (p->processId() > 0)
            ::kill(pid_t(p->processId()), SIGSTOP);
}

void TSoundServer::Resume() {
    for (const auto& p : FProcesses)
        if (p->processId() > 0)
            ::kill(pid_t(p->processId()), SIGCONT);
}

namespace {

// The file is bare samples without a header: mono, two bytes each, so one second takes 88200
// bytes.
void StartRecorder(QProcess& recorder, const QProcessEnvironment& env, const QString& file,
                   const QString& log, const QString& device, int latencyMs) {
    recorder.setProcessEnvironment(env);
    recorder.setStandardOutputFile(file);
    recorder.setStandardErrorFile(log);
    recorder.start(QStringLiteral("pacat"),
                   {QStringLiteral("--record"), QStringLiteral("--raw"),
                    QStringLiteral("--device=") + device, QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                    QStringLiteral("--latency-msec=%1").arg(latencyMs)});
}

} // namespace

// Two recorders listen to the same monitor. The first asks for 20 ms latency so that
// TakeRecorded() gets sound soon; the second, with 500 ms, has more slack on a busy machine.
bool TSoundServer::StartRecording() {
    FTaken = 0; // a new recording, from the file's start
    // StreamFaults() reads from this offset on, so faults of earlier streams are not counted.
    // Without such a log, as with PulseAudio, the size is 0.
    FPulseLogAtRecording = QFileInfo(FDir + QStringLiteral("/pipewire-pulse.log")).size();
    const QString monitor = SinkName + QStringLiteral(".monitor");
    StartRecorder(FRecorder, Environment(), FDir + QStringLiteral("/monitor.raw"),
                  FDir + QStringLiteral("/recorder.log"), monitor, 20);
    StartRecorder(FCheckRecorder, Environment(), FDir + QStringLiteral("/monitor-check.raw"),
                  FDir + QStringLiteral("/check-recorder.log"), monitor, 500);
    if (!FRecorder.waitForStarted(10000) || !FCheckRecorder.waitForStarted(10000)) {
        Error = QStringLiteral("pacat did not start");
        StopRecording();
        return false;
    }
    // Recording once the first 50 ms have come.
    const QDeadlineTimer deadline(10000);
    // With two bytes a sample, a tenth of the rate in bytes is 50 ms: 4410 bytes are 2205 samples
    // at 44100 a second. QFileInfo caches the size, so a new one is made for each look.
    while (QFileInfo(FDir + QStringLiteral("/monitor.raw")).size() < FTaken + Rate / 10 &&
           !deadline.hasExpired() && FRecorder.state() == QProcess::Running)
        QThread::msleep(10);
    // Drops the lead-in: the caller's first TakeRecorded() begins after it, while CheckRecording()
    // still contains it.
    TakeRecorded();
    if (FRecorder.state() == QProcess::Running && !deadline.hasExpired())
        return true;
    // Not left running for the next recording to find.
    StopRecording();
    Error = QStringLiteral("the recorder heard nothing: %1 bytes in 10 s\n")
                .arg(QFileInfo(FDir + QStringLiteral("/monitor.raw")).size());
    QFile log(FDir + QStringLiteral("/recorder.log"));
    if (log.open(QIODevice::ReadOnly))
        Error += QStringLiteral("recorder: ") + QString::fromUtf8(log.readAll().right(1500));
    QByteArray sinks;
    Run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short")}, &sinks, 5000);
    Error += QStringLiteral("\npactl list short:\n") + QString::fromUtf8(sinks) + Logs();
    return false;
}

// Returns what was added since the last call: with FTaken at 4410 and a file of 6000 bytes, it
// gives 1590 bytes and moves FTaken to 6000. An empty result means nothing new or an unreadable
// file.
QByteArray TSoundServer::TakeRecorded() {
    QFile file(FDir + QStringLiteral("/monitor.raw"));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(FTaken))
        return {};
    const QByteArray bytes = file.readAll();
    FTaken += bytes.size();
    return bytes;
}

// Does nothing for a recorder that is not running, so it may be called at any time. The files
// stay, and both can still be read afterwards.
void TSoundServer::StopRecording() {
    for (QProcess* recorder : {&FRecorder, &FCheckRecorder}) {
        if (recorder->state() == QProcess::NotRunning)
            continue;
        recorder->terminate();
        if (!recorder->waitForFinished(5000)) {
            recorder->kill();
            recorder->waitForFinished(5000);
        }
    }
}

// An empty result means no fault was logged, but it also comes with PulseAudio, which has no such
// log, and when the log cannot be read.
QString TSoundServer::StreamFaults() const {
    QFile log(FDir + QStringLiteral("/pipewire-pulse.log"));
    if (Kind != TServerKind::PipeWire || !log.open(QIODevice::ReadOnly) ||
        !log.seek(FPulseLogAtRecording))
        return {};
    QStringList faults;
    // The prefix up to the first "]" is cut off; in a line without one, indexOf() gives -1, so
    // mid(0) keeps the whole line.
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains("UNDERFLOW") || line.contains("OVERFLOW"))
            faults << QString::fromUtf8(line.mid(line.indexOf(']') + 1).trimmed());
    return faults.join(QLatin1Char('\n'));
}

// Reads the whole file on every call and does not touch FTaken, so it takes nothing away from
// TakeRecorded().
QByteArray TSoundServer::CheckRecording() const {
    QFile file(FDir + QStringLiteral("/monitor-check.raw"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

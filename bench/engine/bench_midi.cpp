// Opening Standard MIDI Files with millions of events: the length probe
// (ParseMidiFile without the re-timed song), the parse the player does (with
// it), ProbeMediaLength on the file, and a whole TMediaPlayer::Open on a fake
// sink (when a sound font is installed). Each step runs in a process of its
// own, three times: it reports the shortest wall and CPU time and how far the
// peak resident memory of the first run rose above what was resident before
// it (the file's bytes included).
//
// Usage: bench_engine_midi

#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "MidiFile.h"
#include "MidiSynth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include <sys/resource.h>

namespace {

// VmRSS or VmHWM of this process, in KB.
qint64 StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// User and system time of this process (all its threads).
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lets VmHWM start again from the current resident size.
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Runs step three times: the peak memory of the first run, the shortest wall
// and CPU times of the three (the machine may be busy with other work).
void Measure(const char* what, const std::function<int()>& step) {
    ResetPeak();
    const qint64 before = StatusKb("VmRSS:");
    double wall = 1e9, cpu = 1e9;
    qint64 peak = 0;
    int length = -1;
    for (int run = 0; run < 3; ++run) {
        const double cpuBefore = CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        length = step();
        wall = std::min(wall, timer.nsecsElapsed() / 1e9);
        cpu = std::min(cpu, CpuSeconds() - cpuBefore);
        if (run == 0)
            peak = StatusKb("VmHWM:");
    }
    std::printf("  %-30s %7.3f s wall %7.3f s CPU %+7.1f MB peak  length %d ms\n", what, wall,
                cpu, (peak - before) / 1024.0, length);
    std::fflush(stdout);
}

QByteArray BE32(quint32 v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

QByteArray RawTrack(const QByteArray& body) {
    return "MTrk" + BE32(quint32(body.size())) + body;
}

// tracks tracks of notes, perTrack events each, 4 ticks apart at 480 ticks a
// quarter, in running status (3 bytes an event); the first track also
// changes the tempo every 1000 events.
QByteArray NoteSong(int tracks, int perTrack) {
    QList<QByteArray> bodies;
    for (int t = 0; t < tracks; ++t) {
        QByteArray body;
        body.reserve(qsizetype(perTrack) * 3 + 64);
        body.append(char(0)).append(char(0x90 + t % 16)).append(char(60)).append(char(100));
        for (int i = 1; i < perTrack; ++i) {
            if (t == 0 && i % 1000 == 0) {
                body.append(Fixtures::VarLen(0)).append(Fixtures::Tempo(400000 + i % 7 * 20000));
                body.append(char(0)).append(char(0x90)).append(char(60)).append(char(0));
                continue;
            }
            body.append(char(4)).append(char(48 + i % 24)).append(char(i & 1 ? 0 : 90));
        }
        body.append(char(0)).append(Fixtures::EndOfTrack());
        bodies.append(RawTrack(body));
    }
    return Fixtures::Smf(1, 480, bodies);
}

// One track of channel-pressure events in running status, 2 bytes each, one
// tick apart: events events in about 2 * events bytes.
QByteArray PressureSong(int events) {
    QByteArray body;
    body.reserve(qsizetype(events) * 2 + 16);
    body.append(char(0)).append(char(0xD0)).append(char(0));
    for (int i = 1; i < events; ++i)
        body.append(char(1)).append(char(i & 0x7F));
    body.append(char(0)).append(Fixtures::EndOfTrack());
    return Fixtures::Smf(0, 480, {RawTrack(body)});
}

// The file's bytes, read as the player and the probe read them.
QByteArray ReadFile(const QByteArray& path) {
    return TMediaFileReader(path).ReadAll(qint64(1) << 30);
}

// One step on one file, in this process.
int Step(const QByteArray& step, const QByteArray& path) {
    if (step == "probe-parse")
        Measure("ParseMidiFile, length only", [&] {
            const QByteArray data = ReadFile(path);
            TMidiSong song;
            return ParseMidiFile(data, &song, false) ? song.LengthMs : -1;
        });
    else if (step == "timed-parse")
        Measure("ParseMidiFile, re-timed song", [&] {
            const QByteArray data = ReadFile(path);
            TMidiSong song;
            const bool ok = ParseMidiFile(data, &song, true);
            static bool told = false;
            if (!std::exchange(told, true))
                std::printf("  (re-timed song %.1f MB)\n", song.Timed.size() / 1048576.0);
            return ok ? song.LengthMs : -1;
        });
    else if (step == "probe")
        Measure("ProbeMediaLength", [&] { return ProbeMediaLength(path); });
    else if (step == "open")
        Measure("TMediaPlayer::Open (fakesink)", [&] { return Fixtures::PlayerLength(path); });
    else
        return 2;
    return 0;
}

void Run(const char* title, const QByteArray& path, bool withPlayer) {
    std::printf("%s (%.1f MB)\n", title, QFileInfo(QFile::decodeName(path)).size() / 1048576.0);
    std::fflush(stdout);
    QStringList steps{"probe-parse", "timed-parse", "probe"};
    if (withPlayer)
        steps << "open";
    for (const QString& step : steps)
        QProcess::execute(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("step"), step, QFile::decodeName(path)});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "step")
        return Step(argv[2], argv[3]);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const bool synth = !FindSoundFont().isEmpty();
    if (!synth)
        std::printf("no General MIDI sound font: the player's open is left out\n");

    // What an open costs with next to nothing to read: GStreamer, the
    // synthesiser and its sound font.
    const QByteArray tiny = QFile::encodeName(dir.path()) + "/tiny.mid";
    Fixtures::WriteFile(tiny, NoteSong(1, 10));
    Run("10 note events, 1 track", tiny, synth);

    const QByteArray notes = QFile::encodeName(dir.path()) + "/notes.mid";
    Fixtures::WriteFile(notes, NoteSong(16, 125000));
    Run("2 M note events, 16 tracks", notes, synth);

    const QByteArray pressure = QFile::encodeName(dir.path()) + "/pressure.mid";
    Fixtures::WriteFile(pressure, PressureSong(8400000));
    Run("8.4 M channel-pressure events, 1 track", pressure, synth);
    return 0;
}

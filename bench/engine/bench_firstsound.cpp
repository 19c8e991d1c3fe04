// Click to first sound: the time from the start of Open (the double-click's
// OpenFile and StartPlayback) to the first audible sample reaching a sink
// that renders in real time, for the first file of a process and for a
// second one: with its folder listed a second before the double-click (the
// listing readies GStreamer and, for a MIDI file, loads the sound font, as
// the window does), opened as soon as its folder is listed, and with no
// head start at all. Each way runs in a
// process of its own, three times; the resident memory while the second
// file plays is printed too, and last what the readying at start and the
// sound font cost in memory and CPU time.
//
// Usage: bench_engine_firstsound

#include "Exceptions.h"
#include "GstWarmUp.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "MidiPreload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

using namespace Fixtures;

namespace {

qint64 RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A note at the very start, held for two seconds.
QByteArray Song(quint8 key) {
    return Smf(0, 480, {Track({{0, Note(key)}, {1920, NoteOff(key)}, {0, EndOfTrack()}})});
}

// Ms from the start of Open until the capture holds an audible sample; -1
// when none came within 5 s.
double FirstSound(TMediaPlayer& player, const QByteArray& midi, const QByteArray& capture) {
    // Rendered in real time and written unbuffered: the file grows as the
    // sound would leave the speaker.
    QFile::remove(QFile::decodeName(capture));
    player.AudioSink = "identity sync=true ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
                       "filesink async=false buffer-mode=unbuffered location=\"" +
                       capture + "\"";
    player.FileName = midi;
    QElapsedTimer timer;
    timer.start();
    try {
        player.Open();
        player.Play();
    } catch (const EMCIDeviceError& e) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.Message));
        return -1;
    }
    QFile file(QFile::decodeName(capture));
    qint64 read = 0;
    while (timer.elapsed() < 5000) {
        if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
            file.seek(read);
            const QByteArray bytes = file.read(1 << 20);
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
                const qint16 sample = qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
                if (qAbs(sample) > 300)
                    return timer.nsecsElapsed() / 1e6;
            }
            read += bytes.size() & ~qsizetype(1);
        }
        QThread::usleep(200);
    }
    return -1;
}

double CpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// What readying costs the process: resident memory and CPU time of
// GStreamer's readying, then of the sound font's load.
int Costs() {
    const qint64 before = RssKb();
    const double cpu = CpuSeconds();
    WarmUpGStreamer();
    const qint64 readied = RssKb();
    const double cpuReadied = CpuSeconds();
    QString error;
    if (!MidiSynth(DeadlineIn(30000), &error)) {
        std::fprintf(stderr, "sound font: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld %.3f %lld %.3f\n", readied - before, cpuReadied - cpu, RssKb() - readied,
                CpuSeconds() - cpuReadied);
    return 0;
}

// One way to the first sound, in a process of its own, the files in dir.
int Child(const QString& way, const QByteArray& dir) {
    const bool midi = way.startsWith(QStringLiteral("midi"));
    const QByteArray first = dir + (midi                                    ? "/a.mid"
                                    : way.startsWith(QStringLiteral("mp3")) ? "/a.mp3"
                                                                            : "/a.wav");
    const QByteArray second = dir + (midi ? "/b.mid" : first.mid(dir.size()));
    // The folder is listed: GStreamer readies itself, and a MIDI file in it
    // loads the sound font.
    if (way.contains(QStringLiteral("listed"))) {
        TMediaPlayer::WarmUp();
        if (midi)
            TMediaPlayer::WarmUpMidi();
    }
    if (way.endsWith(QStringLiteral("1 s before")))
        QThread::msleep(1000);
    TMediaPlayer player;
    const double a = FirstSound(player, first, dir + "/" + way.toLatin1() + "-a.raw");
    QThread::msleep(300);
    const double b = FirstSound(player, second, dir + "/" + way.toLatin1() + "-b.raw");
    QThread::msleep(300);
    std::printf("%.1f %.1f %lld\n", a, b, RssKb());
    return 0;
}

QByteArray RunChild(const QStringList& args) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    return child.readAllStandardOutput().trimmed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return Child(QString::fromLatin1(argv[2]), argv[3]);
    if (argc == 2 && QByteArray(argv[1]) == "--costs")
        return Costs();

    // The files, written here: the MP3 encoder is GStreamer's, which must
    // not be readied in the measured processes.
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    WriteFile(base + "/a.mid", Song(60));
    WriteFile(base + "/b.mid", Song(67));
    TWave w;
    w.Frames = 44100;
    WriteFile(base + "/a.wav", WaveBytes(w));
    TMp3 mp3;
    mp3.Ms = 1000;
    const bool haveMp3 = EncodeMp3(base + "/a.mp3", mp3);

    std::printf("%-40s %10s %10s %10s\n", "Open and Play to the first sound", "first ms",
                "second ms", "RSS MB");
    const char* ways[][2] = {
        {"wav listed 1 s before", "WAV, its folder listed 1 s before"},
        {"wav listed now", "WAV, opened as its folder is listed"},
        {"wav at once", "WAV, no head start at all"},
        {"mp3 listed 1 s before", "MP3, its folder listed 1 s before"},
        {"mp3 listed now", "MP3, opened as its folder is listed"},
        {"mp3 at once", "MP3, no head start at all"},
        {"midi listed 1 s before", "MIDI, its folder listed 1 s before"},
        {"midi listed now", "MIDI, opened as its folder is listed"},
        {"midi at once", "MIDI, no head start at all"},
    };
    for (const auto& [way, title] : ways) {
        if (!haveMp3 && QByteArray(way).startsWith("mp3"))
            continue;
        for (int run = 0; run < 3; ++run) {
            const QList<QByteArray> f =
                RunChild({QStringLiteral("--child"), QString::fromLatin1(way),
                          QString::fromLocal8Bit(base)})
                    .split(' ');
            std::printf("%-40s %10s %10s %10.1f\n", title, f.value(0).constData(),
                        f.value(1).constData(), f.value(2).toDouble() / 1024);
        }
    }
    std::printf("\n%-40s %10s %10s\n", "What readying costs", "RSS MB", "CPU s");
    for (int run = 0; run < 3; ++run) {
        const QList<QByteArray> f = RunChild({QStringLiteral("--costs")}).split(' ');
        std::printf("%-40s %10.1f %10s\n", "GStreamer readied", f.value(0).toDouble() / 1024,
                    f.value(1).constData());
        std::printf("%-40s %10.1f %10s\n", "the sound font", f.value(2).toDouble() / 1024,
                    f.value(3).constData());
    }
    return 0;
}

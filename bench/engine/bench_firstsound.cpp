// Click to first sound for MIDI files: the time from the start of Open (the
// double-click's OpenFile and StartPlayback) to the first audible sample
// reaching a sink that renders in real time, for the first MIDI file of the
// process and for a second one (a WAV file's for comparison). Two ways to
// start: the program's own (the sound font loaded ahead while the splash
// shows, about a second), and with no head start (the double-click comes at
// once). Each way runs in a process of its own, three times; the resident
// memory while the second file plays is printed too.
//
// Usage: bench_engine_firstsound

#include "Exceptions.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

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

int Child(const QString& way) {
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    WriteFile(base + "/a.mid", Song(60));
    WriteFile(base + "/b.mid", Song(67));
    if (way == QStringLiteral("wav")) {
        TWave w; w.Frames = 44100;
        WriteFile(base + "/a.wav", WaveBytes(w));
        TMediaPlayer player;
        const double first = FirstSound(player, base + "/a.wav", base + "/a.raw");
        const double second = FirstSound(player, base + "/a.wav", base + "/b.raw");
        std::printf("%.1f %.1f %lld\n", first, second, RssKb());
        return 0;
    }
    if (way == QStringLiteral("ahead")) {
        TMediaPlayer::WarmUp();
        QThread::msleep(1000); // the splash
    }
    TMediaPlayer player;
    const double first = FirstSound(player, base + "/a.mid", base + "/a.raw");
    QThread::msleep(300);
    const double second = FirstSound(player, base + "/b.mid", base + "/b.raw");
    QThread::msleep(300);
    std::printf("%.1f %.1f %lld\n", first, second, RssKb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return Child(QString::fromLatin1(argv[2]));
    std::printf("%-30s %10s %10s %10s\n", "start", "first ms", "second ms", "RSS MB");
    for (const char* way : {"wav", "ahead", "at once"}) {
        for (int run = 0; run < 3; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), QString::fromLatin1(way)});
            if (!child.waitForFinished(60000)) {
                child.kill();
                child.waitForFinished();
            }
            const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
            std::printf("%-30s %10s %10s %10.1f\n",
                        way == QByteArray("wav")     ? "WAV (for comparison)"
                        : way == QByteArray("ahead") ? "MIDI, sound font loaded ahead"
                                                     : "MIDI, no head start",
                        f.value(0).constData(), f.value(1).constData(),
                        f.value(2).toDouble() / 1024);
        }
    }
    return 0;
}

// CPU time of the player while a file plays with the window open, next to
// gst-play-1.0 playing the same file to the same output, and next to a bare
// Qt program with a 1 ms timer (the floor that a 1 ms poll sets).
//
//   bench/playback/run_cpu.sh      (starts a sound server if none runs)

#include "Application.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Seconds = 20;

double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// A 16-bit stereo WAV of a quiet tone, long enough for the measurement.
QByteArray ToneWave(int seconds) {
    const int rate = 44100;
    const quint32 data = quint32(rate) * 4 * seconds;
    QByteArray b;
    auto u32 = [&](quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(data);
    for (quint32 i = 0; i < data / 4; ++i) {
        const qint16 s = qint16((i % 100) * 40 - 2000);
        u16(quint16(s));
        u16(quint16(s));
    }
    return b;
}

double GstPlayCpu(const QByteArray& path) {
    const pid_t child = fork();
    if (child == 0) {
        execlp("gst-play-1.0", "gst-play-1.0", "--no-interactive", "-q", path.constData(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(Seconds);
    kill(child, SIGINT);
    int status = 0;
    rusage u{};
    wait4(child, &status, 0, &u);
    return CpuSeconds(u);
}

double RunLoop(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double before = SelfCpu();
    loop.exec();
    return SelfCpu() - before;
}

double BareTimerCpu() {
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [] {});
    poll.start();
    return RunLoop(Seconds);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/tone.wav";
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(ToneWave(Seconds + 10)) < 0)
        return 1;
    file.close();

    const double gstPlay = GstPlayCpu(path);
    const double floor = BareTimerCpu();

    Form1 = new TForm1;
    Form1->setWindowFlag(Qt::FramelessWindowHint, false);
    Form1->setWindowOpacity(1.0);
    Form1->resize(DesignedClientWidth, DesignedClientHeight + 20);
    Form1->show();
    Form1->OpenFile(path);
    Form1->StartPlayback();
    if (Form1->MediaPlayer->Mode() != mpPlaying) {
        std::fprintf(stderr, "the file does not play: is a sound server running?\n");
        return 1;
    }
    const double sonello = RunLoop(Seconds);
    delete Form1;

    std::printf("CPU seconds over %d s of playback:\n", Seconds);
    std::printf("  gst-play-1.0                 %6.2f\n", gstPlay);
    std::printf("  Qt program, empty 1 ms timer %6.2f\n", floor);
    std::printf("  Sonello, window open         %6.2f  (%.1f x gst-play)\n", sonello,
                gstPlay > 0 ? sonello / gstPlay : 0.0);
    return 0;
}

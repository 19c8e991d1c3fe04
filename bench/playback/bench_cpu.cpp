// CPU time of the player while a WAV plays with the window open, against
// the floor that the same work sets without Sonello: gst-play-1.0 playing
// the same file to the same output, plus a bare Qt window with an empty 1 ms
// timer. All three are measured over the same stretch of steady playing
// (after a start-up each), with the program's own style.
//
//   bench/playback/run_cpu.sh [RUNS]   (Xvfb and a PulseAudio null sink)

#include "Application.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Seconds = 20;
constexpr int StartUpSeconds = 3;

double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// CPU seconds (user and system, all threads) of a running child so far.
double ChildCpu(pid_t child) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the 3rd
    // field of the line, utime and stime the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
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
    sleep(StartUpSeconds);
    const double before = ChildCpu(child);
    sleep(Seconds);
    const double after = ChildCpu(child);
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    return before < 0 || after < 0 ? -1 : after - before;
}

void Spin(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds of this process over Seconds of its event loop, after a
// start-up of its own.
double SteadyCpu() {
    Spin(StartUpSeconds);
    const double before = SelfCpu();
    Spin(Seconds);
    return SelfCpu() - before;
}

double BareWindowCpu() {
    QWidget window;
    window.resize(DesignedClientWidth, DesignedClientHeight + 20);
    window.show();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [] {});
    poll.start();
    return SteadyCpu();
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // The program's own look (app/main.cpp).
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        TApplication::setStyle(style);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/tone.wav";
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(ToneWave(Seconds + 2 * StartUpSeconds + 5)) < 0)
        return 1;
    file.close();

    const double gstPlay = GstPlayCpu(path);
    const double bare = BareWindowCpu();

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
    const double sonello = SteadyCpu();
    const bool stillPlaying = Form1->MediaPlayer->Mode() == mpPlaying;
    delete Form1;
    if (!stillPlaying || gstPlay < 0) {
        std::fprintf(stderr, "a player stopped before the end of the measurement\n");
        return 1;
    }

    const double floor = gstPlay + bare;
    std::printf("CPU seconds over %d s of playback, after %d s of start-up each:\n", Seconds,
                StartUpSeconds);
    std::printf("  gst-play-1.0                       %6.2f\n", gstPlay);
    std::printf("  Qt window, empty 1 ms timer        %6.2f\n", bare);
    std::printf("  Sonello, window open, playing      %6.2f\n", sonello);
    std::printf("  ratio Sonello / (gst-play + window) %5.2f  (goal 1.15 or less)\n",
                floor > 0 ? sonello / floor : 0.0);
    return 0;
}

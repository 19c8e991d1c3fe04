// What the media keys' and panels' follower adds to the 1 ms poll tick
// while nothing changes: the time of a tick with and without the MPRIS2
// service attached (on a bus of the benchmark's own), and the heap
// allocations of the ticks with it attached, while a file plays.
//
//   QT_QPA_PLATFORM=offscreen build/bench/desktop/bench_desktop_poll_hook

#include "MediaFixture.h"
#include "FormTransport.h"
#include "MediaPlayer.h"
#include "Mpris.h"
#include "PrivateBus.h"
#include "Unit1.h"
#include "Timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

extern "C" void* __libc_malloc(size_t size);

namespace {
std::atomic<long> Allocations{0};
std::atomic<bool> Counting{false};
} // namespace

extern "C" void* malloc(size_t size) {
    if (Counting.load(std::memory_order_relaxed))
        Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

constexpr int Ticks = 20000;

// The median over rounds of the time of one tick, in ns.
double TickNs() {
    std::vector<double> rounds;
    for (int r = 0; r < 9; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < Ticks; ++i)
            Form1->TimerTimer(Form1->Timer);
        rounds.push_back(double(clock.nsecsElapsed()) / Ticks);
    }
    std::nth_element(rounds.begin(), rounds.begin() + 4, rounds.end());
    return rounds[4];
}

long CountAllocations() {
    Allocations = 0;
    Counting = true;
    for (int i = 0; i < Ticks; ++i)
        Form1->TimerTimer(Form1->Timer);
    Counting = false;
    return Allocations;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TPrivateBus bus;
    if (bus.Address.isEmpty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    const QDBusConnection connection =
        QDBusConnection::connectToBus(bus.Address, QStringLiteral("bench"));

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/t.wav";
    Fixtures::TWave wave;
    wave.Rate = 8000;
    wave.Channels = 1;
    wave.Frames = 8000 * 600;
    if (!Fixtures::WriteFile(path, Fixtures::WaveBytes(wave)))
        return 1;

    Form1 = new TForm1;
    Form1->MediaPlayer->AudioSink = "fakesink sync=true";
    Form1->show();
    Form1->Timer->SetEnabled(false); // ticks by hand only
    Form1->OpenFile(path);
    Form1->StartPlayback();
    for (int i = 0; i < 5; ++i)
        Form1->TimerTimer(Form1->Timer);

    const double without = TickNs();
    double with = 0;
    long allocations = 0;
    {
        TFormTransport transport(Form1);
        TMprisService service(&transport, connection);
        for (int i = 0; i < 5; ++i) // the first tick announces the state
            Form1->TimerTimer(Form1->Timer);
        with = TickNs();
        allocations = CountAllocations();
    }
    std::printf("poll tick while playing: %.0f ns without the MPRIS2 service, %.0f ns with it; "
                "heap allocations in %d ticks with it: %ld\n",
                without, with, Ticks, allocations);
    delete Form1;
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    return 0;
}

// Counts the heap allocations of the 1 ms poll tick while a file is paused
// and while it plays: the steady path should make none.
//
//   QT_QPA_PLATFORM=offscreen build/bench/playback/bench_playback_tick_allocs

#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "Unit1.h"
#include "Timer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>

extern "C" void* __libc_malloc(size_t size);

namespace {
std::atomic<long> Allocations{0};
std::atomic<bool> Counting{false};
} // namespace

// Every malloc of the process passes here; only those during the ticks count.
extern "C" void* malloc(size_t size) {
    if (Counting.load(std::memory_order_relaxed))
        Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

long CountTicks(int ticks) {
    for (int i = 0; i < 5; ++i) // settle whatever the last command changed
        Form1->TimerTimer(Form1->Timer);
    Allocations = 0;
    Counting = true;
    for (int i = 0; i < ticks; ++i)
        Form1->TimerTimer(Form1->Timer);
    Counting = false;
    return Allocations;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/t.wav";
    Fixtures::TWave wave;
    wave.Rate = 8000;
    wave.Channels = 1;
    wave.Frames = 8000 * 60;
    if (!Fixtures::WriteFile(path, Fixtures::WaveBytes(wave)))
        return 1;

    Form1 = new TForm1;
    Form1->MediaPlayer->AudioSink = "fakesink sync=true";
    Form1->show();
    Form1->Timer->SetEnabled(false); // ticks by hand only
    Form1->OpenFile(path);
    Form1->StartPlayback();
    Form1->PauseBtnClick(nullptr);
    const int ticks = 10000;
    const long paused = CountTicks(ticks);
    Form1->PlayBtnClick(nullptr);
    const long playing = CountTicks(ticks);
    std::printf("heap allocations in %d ticks: paused %ld, playing %ld\n", ticks, paused, playing);
    delete Form1;
    return 0;
}

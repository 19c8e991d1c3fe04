/*
 * Writes a five-second wave file, plays it for about 700 ms, prints the wall-clock time in
 * milliseconds, then deletes the player and leaves the process through ExitAfterPipelines.
 */
#include "EngineExit.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "PlaybackPipeline.h"
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <time.h>
using namespace Fixtures;
int main(int argc, char** argv) {
    InitGStreamer();
    TWave wave; wave.Frames = 44100 * 5;
    WriteFile("/tmp/scr_long.wav", WaveBytes(wave));
    auto* p = new TMediaPlayer; p->FileName = "/tmp/scr_long.wav";
    p->Open(); p->Play();
    QThread::msleep(700);
    timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
    printf("%lld\n", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000); fflush(stdout);
    delete p;
    ExitAfterPipelines(0);
}

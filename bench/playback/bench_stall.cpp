// The sound server stopped (SIGSTOP) while a file plays, for a few seconds
// and for half a minute, then let go on (SIGCONT): what the player says and
// what is heard afterwards. After a stall of any length the sound should
// come back where it stood, with the position moving with it, or the player
// should stop where it stood (mpStopped); never "Playing" in silence or with
// a frozen position. Prints per stall: the position before and at the end
// of the stall, and 0.5 s after it and over the 3 s that follow the mode,
// the position, how far it moved and how much sound the null sink played
// (with what the null sink plays of its backlog at once).
//
// bench_playback_stall [seconds...]   (3 30 unless given)
// (SONELLO_TEST_SOUND_SERVER=pipewire for PipeWire; SONELLO_TEST_SINK=desktop
// for a desktop's sink)

#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "SoundServer.h"
#include "ToneRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

using namespace Fixtures;

namespace {

// Ms of sound (not silence) in raw 16-bit mono samples at the server's rate.
double SoundMs(const QByteArray& raw) {
    const QList<TToneRun> runs = ToneRuns(raw, TSoundServer::Rate, {440});
    qint64 samples = 0;
    for (const TToneRun& run : runs)
        samples += run.Samples;
    return samples * 1000.0 / TSoundServer::Rate;
}

// Polls the player every ms for ms, as the program does; the longest call.
double Poll(TMediaPlayer& player, int ms) {
    QElapsedTimer timer;
    timer.start();
    double longest = 0;
    while (timer.elapsed() < ms) {
        QElapsedTimer call;
        call.start();
        player.Mode();
        player.Position();
        longest = qMax(longest, call.nsecsElapsed() / 1e6);
        QThread::msleep(1);
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> stalls;
    for (int i = 1; i < argc; ++i)
        stalls << std::max(1, atoi(argv[i]));
    if (stalls.isEmpty())
        stalls = {3, 30};
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess())
        return 1;
    std::printf("server: %s\n", qPrintable(server.Describe()));
    const QByteArray path = QFile::encodeName(dir.path()) + "/long.wav";
    WriteFile(path, ToneWaveBytes({44100, 1, 16, 90000, 440}));
    for (int seconds : stalls) {
        if (!server.StartRecording()) {
            std::fprintf(stderr, "no recording: %s\n", qPrintable(server.Error));
            return 1;
        }
        TMediaPlayer player;
        player.FileName = path;
        player.Open();
        player.Play();
        Poll(player, 2000);
        const int before = player.Position();
        server.Stall();
        const double longestInStall = Poll(player, seconds * 1000);
        const int atEnd = player.Position();
        const TMPModes modeAtEnd = player.Mode();
        server.Resume();
        server.TakeRecorded(); // what came before and with the resume
        const double longestAfter = Poll(player, 500);
        const int from = player.Position();
        Poll(player, 3000);
        const int to = player.Position();
        const TMPModes mode = player.Mode();
        const double heard = SoundMs(server.TakeRecorded());
        server.StopRecording();
        const bool playing = mode == mpPlaying;
        // Playing on from where it stood (within a second of it).
        const bool ok = playing ? heard >= 2500 && to - from >= 2500 && to - from <= 3600 &&
                                      from - atEnd <= 1000
                                : mode == mpStopped && qAbs(to - before) < 60000;
        std::printf("stall %2d s: position %6d ms before, %6d at its end (mode %d); then mode %d, "
                    "position %6d moved %5d ms in 3 s, %6.0f ms heard; longest call %.1f ms: %s\n",
                    seconds, before, atEnd, int(modeAtEnd), int(mode), from, to - from, heard,
                    qMax(longestInStall, longestAfter),
                    ok ? "ok" : playing && heard < 2500 ? "PLAYING IN SILENCE" : "WRONG");
    }
    return 0;
}

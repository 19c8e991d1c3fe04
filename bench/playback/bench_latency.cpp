// How soon the player's sound is heard after a command, beside paplay's in
// the same recording of a sound server's null sink: a double-click (Open,
// Play), Next while a file plays (Close, Open, Play) and a click on the
// position bar while it plays (Position :=, Play), each from the call to the
// first 10 ms that sounded (after the silence the command makes); paplay
// from its start. Then how much of a file a pause and Play lose, from the
// stamps of a file whose samples carry their own index. A click on the
// position bar 0.7 s before the end is timed too: less of the file is left
// than the output's buffer holds.
//
// The player is readied first, as the program does when it lists a folder
// (which also holds the server's sink at the output's latency); `cold`
// leaves that out, so that the first round's start is a process's very
// first.
//
// bench_playback_latency [rounds [rec=MS]] [cold]
// (SONELLO_TEST_SOUND_SERVER=pipewire for PipeWire; SONELLO_TEST_SINK=desktop
// for a null sink as a desktop's: stereo, rewinds allowed)

#include "HeardTimeline.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "SoundServer.h"
#include "StampRuns.h"
#include "ToneRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Fixtures;

namespace {

std::int64_t NowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Lets the recorder's output in for ms.
// How long each command is given to be heard (a late one may take more than
// a second).
constexpr int WaitMs = 2500;

void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Ms from at to the first sound heard after it (of a tone of hz, unless 0);
// -1: nothing heard within 8 s.
double Heard(const THeardTimeline& heard, std::int64_t at, double hz = 0) {
    const std::int64_t sound = hz > 0 ? heard.FirstTone(at, at + 8000000000LL, hz)
                                      : heard.FirstSound(at, at + 8000000000LL);
    return sound < 0 ? -1 : (sound - at) / 1e6;
}

void Print(const char* what, QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s", what);
    for (double v : ms)
        std::printf(" %7.1f", v);
    std::printf("  (ms)\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // rec=MS: the recorder's latency.
    int recorderMs = 2000;
    bool cold = false;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("rec="))
            recorderMs = atoi(argv[i] + 4);
        else if (QByteArray(argv[i]) == "cold")
            cold = true;
    }
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess())
        return 1;
    std::printf("server: %s\n", qPrintable(server.Describe()));
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray a = base + "/a.wav", b = base + "/b.wav", ref = base + "/ref.wav",
                     stamped = base + "/stamped.wav";
    // a: 3 s of one tone, then 3 s of another; b: a third.
    WriteFile(a, ToneWaveBytes(QList<TToneWave>{{44100, 2, 16, 3000, 500},
                                                 {44100, 2, 16, 3000, 1500}}));
    WriteFile(b, ToneWaveBytes({44100, 2, 16, 4000, 1000}));
    WriteFile(ref, ToneWaveBytes({44100, 2, 16, 400, 700}));
    TWave stamp;
    stamp.Channels = 1;
    stamp.Stamped = true;
    stamp.Frames = 44100 * 3;
    WriteFile(stamped, WaveBytes(stamp));

    if (!cold) {
        TMediaPlayer::WarmUp();
        Wait(2500); // the sink plays out what it had rendered ahead before
    }
    THeardTimeline heard;
    if (!heard.Start(recorderMs))
        return 1;
    QList<double> paplay, start, next, seek, seekEnd, lost, gst0, gst1;
    for (int round = 0; round < rounds; ++round) {
        std::int64_t at = NowNs();
        QProcess player;
        player.start(QStringLiteral("paplay"), {QFile::decodeName(ref)});
        player.waitForFinished(5000);
        Wait(WaitMs);
        paplay << Heard(heard, at);
        for (int k = 0; k < 2; ++k) {
            at = NowNs();
            QProcess gst;
            gst.start(QStringLiteral("gst-launch-1.0"),
                      {QStringLiteral("-q"), QStringLiteral("filesrc"),
                       QStringLiteral("location=") + QFile::decodeName(ref),
                       QStringLiteral("!"), QStringLiteral("wavparse"), QStringLiteral("!"),
                       QStringLiteral("pulsesink"),
                       k ? QStringLiteral("buffer-time=1000000") : QStringLiteral("sync=true"),
                       k ? QStringLiteral("latency-time=50000") : QStringLiteral("async=true")});
            gst.waitForFinished(8000);
            Wait(WaitMs);
            (k ? gst1 : gst0) << Heard(heard, at);
        }

        TMediaPlayer media;
        at = NowNs();
        media.FileName = a;
        media.Open();
        media.Play();
        Wait(WaitMs);
        start << Heard(heard, at, 500);

        at = NowNs();
        media.SetPosition(3500);
        media.Play();
        Wait(WaitMs);
        seek << Heard(heard, at, 1500);

        at = NowNs();
        media.SetPosition(5300);
        media.Play();
        Wait(WaitMs);
        seekEnd << Heard(heard, at, 1500);

        at = NowNs();
        media.Close();
        media.FileName = b;
        media.Open();
        media.Play();
        Wait(WaitMs);
        next << Heard(heard, at, 1000);
        media.Close();
        Wait(300);
    }
    heard.Stop();

    // A pause and Play: the stamps heard after the Play go on from the last
    // heard before it.
    for (int round = 0; round < rounds; ++round) {
        if (!server.StartRecording())
            break;
        {
            TMediaPlayer media;
            media.FileName = stamped;
            media.Open();
            media.Play();
            QThread::msleep(700 + 100 * round);
            media.PauseOnly();
            QThread::msleep(400);
            media.Play();
            QThread::msleep(600);
            media.Stop();
        }
        QThread::msleep(300);
        const QList<TStampRun> runs = StampRuns(server.TakeRecorded());
        server.StopRecording();
        if (runs.size() >= 2)
            lost << (quint16(runs[1].First - runs[0].Last - 1)) * 1000.0 / 44100;
        else
            std::printf("pause round %d: %lld runs heard\n", round, qlonglong(runs.size()));
    }
    Print("paplay, start to first sound", paplay);
    Print("gst-launch pulsesink", gst0);
    Print("gst-launch pulsesink 1 s/50 ms", gst1);
    Print("Open+Play to first sound", start);
    Print("Position:=+Play to first sound", seek);
    Print("Position:=0.7 s before the end", seekEnd);
    Print("Next (Close, Open, Play) to sound", next);
    Print("pause and Play: the file lost", lost);
    std::printf("recording drift %.1f ms\n", heard.DriftNs() / 1e6);
    return 0;
}

// How soon the player's sound is heard after a command, beside paplay's in
// the same recording of a sound server's null sink: a double-click (Open,
// Play), Next while a file plays (Close, Open, Play) and a click on the
// position bar while it plays (Position :=, Play), each from the call to the
// first 10 ms that sounded (after the silence the command makes); paplay
// from its start. Then how much of a file a pause and Play lose, from the
// stamps of a file whose samples carry their own index.
//
// bench_playback_latency [rounds]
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
void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Ms from at to the first sound heard after it; when the command silenced
// what played before, after that silence. -1: nothing heard within 3 s.
double Heard(const THeardTimeline& heard, std::int64_t at, bool afterSilence) {
    std::int64_t from = at;
    if (afterSilence) {
        from = heard.FirstSilence(at, at + 3000000000LL);
        if (from < 0)
            return -1;
    }
    const std::int64_t sound = heard.FirstSound(from, from + 3000000000LL);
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
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.Error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.Error));
        return 1;
    }
    server.UseInThisProcess();
    std::printf("server: %s\n", qPrintable(server.Describe()));
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray a = base + "/a.wav", b = base + "/b.wav", ref = base + "/ref.wav",
                     stamped = base + "/stamped.wav";
    WriteFile(a, ToneWaveBytes({44100, 2, 16, 4000, 500}));
    WriteFile(b, ToneWaveBytes({44100, 2, 16, 4000, 1000}));
    WriteFile(ref, ToneWaveBytes({44100, 2, 16, 400, 700}));
    TWave stamp;
    stamp.Channels = 1;
    stamp.Stamped = true;
    stamp.Frames = 44100 * 3;
    WriteFile(stamped, WaveBytes(stamp));

    THeardTimeline heard;
    if (!heard.Start())
        return 1;
    QList<double> paplay, start, next, seek, lost;
    for (int round = 0; round < rounds; ++round) {
        std::int64_t at = NowNs();
        QProcess player;
        player.start(QStringLiteral("paplay"), {QFile::decodeName(ref)});
        player.waitForFinished(5000);
        Wait(400);
        paplay << Heard(heard, at, false);

        TMediaPlayer media;
        at = NowNs();
        media.FileName = a;
        media.Open();
        media.Play();
        Wait(800);
        start << Heard(heard, at, false);

        at = NowNs();
        media.SetPosition(2500);
        media.Play();
        Wait(800);
        seek << Heard(heard, at, true);

        at = NowNs();
        media.Close();
        media.FileName = b;
        media.Open();
        media.Play();
        Wait(800);
        next << Heard(heard, at, true);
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
    Print("Open+Play to first sound", start);
    Print("Position:=+Play to first sound", seek);
    Print("Next (Close, Open, Play) to sound", next);
    Print("pause and Play: the file lost", lost);
    std::printf("recording drift %.1f ms\n", heard.DriftNs() / 1e6);
    return 0;
}

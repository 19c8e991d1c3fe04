// What a listener hears at track changes: three 1 s files played one after
// the other the way the poll does it at a natural end (rewind, close, open
// the next, play), in order or each time another one at random, then one
// file repeated, into a sound server's null sink whose monitor is recorded.
// Every file's samples carry their own index (from a base of its own), so
// the recording shows every gap and whether a track starts at its first
// sample. Then the time from Open+Play to the first sound heard, for WAV and
// MP3 (the recorder's 20 ms latency included).
//
// bench_playback_gaps [rounds [noprepare] [ms=LENGTH] [order|random|repeat|reopen]]
// noprepare: the next file is not readied before the end. The last word
// picks one way of going on (all but reopen when none is given): order,
// random, repeat (rewind and play the open file) or reopen (the one file
// readied while it plays and opened again at its end). ms= sets the files'
// length (1000 ms unless given; a file shorter than the output's 1 s buffer
// is read to its end before the player is told what follows it).
// (SONELLO_TEST_SOUND_SERVER=pipewire for PipeWire)
//
// bench_playback_gaps --files DIR | --serve DIR | --analyse RECORDING...
// are the parts of run_gaps_window.sh, which has the program itself play.

#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "PlaybackPipeline.h"
#include "ProgramRun.h"
#include "SoundServer.h"
#include "StampRuns.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

using namespace Fixtures;

namespace {

// How often the player is asked whether a track has ended, ms: as often as
// the window's poll ticks.
constexpr int PollMs = 10;

int Frames = 44100; // ms= changes it
const int Bases[] = {1, 10001, 20001};

// Plays on until `ends` natural ends have been taken; next() is what the
// poll does after the rewind. Meanwhile the recording is followed: how long
// after a file's last sample was heard the end was reported, and how long
// after that the next file's first sample was heard (both with the
// recorder's latency). The k-th end is paired with the k-th last sample
// heard; a negative lateness is an end reported before the recorder brought
// the last sample, which it does up to its own latency late. A last sample
// is that of the file whose run it ends: the files' stamps overlap (the
// last one of one file is a sample inside another).
QByteArray PlayThrough(TSoundServer& server, TMediaPlayer& player, int ends,
                       const std::function<void(int)>& next) {
    QElapsedTimer timer;
    timer.start();
    QByteArray raw;
    QList<double> lastHeard, endsTaken, starts;
    double endTaken = -1;
    qint16 prev = 0, beforePrev = 0;
    int runBase = 0; // the base of the file the current run began with, 0: none
    const auto listen = [&] {
        const QByteArray fresh = server.TakeRecorded();
        const double now = timer.nsecsElapsed() / 1e6;
        for (qsizetype i = 0; i + 1 < fresh.size(); i += 2) {
            const qint16 s = qFromLittleEndian<qint16>(fresh.constData() + i);
            // A run goes on through its stamps, and through the one 0 between
            // -1 and 1 of a file longer than 65535 samples.
            if (s != qint16(prev + 1) || (prev == 0 && beforePrev != -1))
                runBase = std::find(std::begin(Bases), std::end(Bases), s) != std::end(Bases) ? s : 0;
            if (runBase && s == qint16(runBase + Frames - 1))
                lastHeard << now;
            if (s != 0 && prev == 0 && endTaken >= 0) {
                starts << now - endTaken;
                endTaken = -1;
            }
            beforePrev = prev;
            prev = s;
        }
        raw += fresh;
    };
    // At the window's pace: its poll ticks every 10 ms while a file plays.
    for (int taken = 0; taken < ends && timer.elapsed() < 60000; QThread::msleep(PollMs)) {
        listen();
        if (player.Mode() == mpStopped && player.Position() == player.Length()) {
            endTaken = timer.nsecsElapsed() / 1e6;
            endsTaken << endTaken;
            player.SetPosition(0);
            next(++taken);
        }
    }
    // The last samples of the ends just taken may still be on their way.
    for (const QDeadlineTimer wait(500); !wait.hasExpired(); QThread::msleep(1))
        listen();
    QList<double> lateEnds;
    for (qsizetype k = 0; k < qMin(lastHeard.size(), endsTaken.size()); ++k)
        lateEnds << endsTaken[k] - lastHeard[k];
    PrintSpread("end reported after the last sample heard", lateEnds);
    PrintSpread("next sound heard after the end reported", starts);
    return raw;
}

void Report(const QByteArray& raw, const char* what) {
    const QList<TStampRun> runs = StampRuns(raw);
    std::printf("%s: %lld runs\n", what, qlonglong(runs.size()));
    QList<double> gaps;
    for (int i = 0; i < runs.size(); ++i) {
        const TStampRun& r = runs[i];
        const bool first = std::find(std::begin(Bases), std::end(Bases), r.First) != std::end(Bases);
        const bool whole = r.Samples == Frames;
        double gap = -1;
        if (i > 0) {
            gap = (r.Start - runs[i - 1].Start - runs[i - 1].Samples) * 1000.0 / 44100;
            gaps << gap;
        }
        std::printf("  track from %6d to %6d: %5lld samples%s%s, silence before %7.1f ms\n",
                    r.First, r.Last, qlonglong(r.Samples), first ? "" : " NOT FROM ITS FIRST SAMPLE",
                    whole ? "" : " (not whole)", gap);
    }
    PrintSpread("  gaps", gaps);
}

// Plays the files, `ends` natural ends long, going on with next(index) each
// time as the poll does: close, open, play, and ready the one after.
QByteArray PlayFiles(TSoundServer& server, const QList<QByteArray>& files, int ends, bool prepare,
                     const std::function<int(int)>& next) {
    TMediaPlayer player;
    int index = 0;
    int readied = next(index);
    player.FileName = files[index];
    player.Open();
    player.Play();
    if (prepare)
        player.Prepare(files[readied]);
    QList<double> closeMs, openMs, playMs;
    const QByteArray raw = PlayThrough(server, player, ends, [&](int) {
        index = readied;
        readied = next(index);
        QElapsedTimer call;
        call.start();
        player.Close();
        closeMs << call.nsecsElapsed() / 1e6;
        call.start();
        player.FileName = files[index];
        player.Open();
        openMs << call.nsecsElapsed() / 1e6;
        call.start();
        player.Play();
        playMs << call.nsecsElapsed() / 1e6;
        if (prepare)
            player.Prepare(files[readied]);
    });
    PrintSpread("Close at a track change", closeMs);
    PrintSpread("Open at a track change", openMs);
    PrintSpread("Play at a track change", playMs);
    return raw;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QStringLiteral("--files"))
        return WriteProgramFiles(args[1]);
    if (args.size() == 2 && args[0] == QStringLiteral("--serve"))
        return ServeProgram(args[1]);
    if (args.size() >= 2 && args[0] == QStringLiteral("--analyse"))
        return AnalyseProgramRuns(args.mid(1));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    bool prepare = true;
    QByteArray only;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "noprepare")
            prepare = false;
        else if (QByteArray(argv[i]).startsWith("ms="))
            Frames = std::max(100, atoi(argv[i] + 3)) * 441 / 10;
        else
            only = argv[i];
    }
    auto runs = [&](const char* way) {
        return only.isEmpty() ? QByteArray(way) != "reopen" : only == way;
    };
    std::printf("next file readied before the end: %s\n", prepare ? "yes" : "no");
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess())
        return 1;
    std::printf("server: %s\n", qPrintable(TSoundServer::Name(server.Kind)));
    QList<QByteArray> files;
    for (int base : Bases) {
        files << QFile::encodeName(dir.path()) + "/t" + QByteArray::number(base) + ".wav";
        WriteFile(files.last(), StampedWave(base, Frames));
    }

    // Three files in order, `rounds` times round.
    if (runs("order")) {
        server.StartRecording();
        const QByteArray raw =
            PlayFiles(server, files, 3 * rounds, prepare, [](int i) { return (i + 1) % 3; });
        Report(raw, "three files in order");
        server.StopRecording();
    }

    // As many changes, each to one of the other two files at random.
    if (runs("random")) {
        server.StartRecording();
        const QByteArray raw = PlayFiles(server, files, 3 * rounds, prepare, [](int i) {
            return (i + 1 + int(QRandomGenerator::global()->bounded(2))) % 3;
        });
        Report(raw, "three files at random");
        server.StopRecording();
    }

    // The first file opened again at each end, readied while it plays.
    if (runs("reopen")) {
        server.StartRecording();
        const QByteArray raw = PlayFiles(server, files, 3 * rounds, prepare, [](int) { return 0; });
        Report(raw, "one file opened again");
        server.StopRecording();
    }

    // One file repeated: rewound and played again (and, as the program
    // does, readied to follow itself).
    if (runs("repeat")) {
        server.StartRecording();
        QByteArray raw;
        {
            TMediaPlayer player;
            player.FileName = files[0];
            player.Open();
            const auto play = [&] {
                player.Play();
                if (prepare)
                    player.Prepare(files[0]);
            };
            play();
            raw = PlayThrough(server, player, 3 * rounds, [&](int) { play(); });
        }
        Report(raw, "one file repeated");
        server.StopRecording();
    }
    if (!only.isEmpty())
        return 0;

    // Open+Play to the first sound.
    const QByteArray mp3 = QFile::encodeName(dir.path()) + "/tone.mp3";
    TMp3 shape;
    shape.Ms = 1000;
    const bool haveMp3 = EncodeMp3(mp3, shape);
    for (const auto& [name, path] : {std::pair{"WAV", files[1]}, std::pair{"MP3", mp3}}) {
        if (QByteArray(name) == "MP3" && !haveMp3)
            continue;
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            server.StartRecording();
            TMediaPlayer player;
            QElapsedTimer timer;
            timer.start();
            player.FileName = path;
            player.Open();
            player.Play();
            double heard = -1;
            while (heard < 0 && timer.elapsed() < 5000) {
                const QByteArray raw = server.TakeRecorded();
                for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                    if (qAbs(qFromLittleEndian<qint16>(raw.constData() + k)) > 0) {
                        heard = timer.nsecsElapsed() / 1e6;
                        break;
                    }
                QThread::msleep(1);
            }
            times << heard;
            player.Close();
            server.StopRecording();
        }
        PrintSpread(qPrintable(QStringLiteral("first sound, ") + QLatin1String(name)), times);
    }
    std::printf("overdue ends (guard fired): %d\n", TPlaybackPipeline::OverdueEnds());
    return 0;
}

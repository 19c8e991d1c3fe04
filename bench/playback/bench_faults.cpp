// Faults of the sound server and of the playing file, through the window's
// playback handlers (its poll every 10 ms, its queue and play modes) into a
// sound server's null sink whose monitor is recorded:
//
//   stall3, stall30  the server stopped (SIGSTOP) for 3 or 30 s, then let go on
//   kill             the server killed (SIGKILL) and started again
//   unload           the null sink taken away and made anew
//                    (for both: Play pressed while it is away, where the
//                    player stopped; then Play pressed again once it is back,
//                    where the player did not play on by itself)
//   truncate, half   the playing file cut to 100 bytes, or to half its sound
//   overwrite        the playing file overwritten in place by another one
//   rename           another file renamed over the playing one
//   delete           the playing file deleted
//   nextdelete       the file readied to follow deleted while the long one
//                    plays: that one is heard whole, then b's open fails
//                    with its boxes and playback rests on b
//
// After a fault of the server the sound should come back where it stood,
// with the position moving with it, or the player should stop (mpStopped,
// or with no file open after a clear German box); never "Playing" in
// silence or with a frozen position, and no call held for a second. After
// a change of the file, its track ends and the queue goes on with the entry
// after it (a, b, c are heard as a, b, c). Prints per fault what was heard
// and what the player said.
//
// The long file is 24 steps of 500 ms, each with a tone of its own, so that
// a stretch of it heard tells where in the file it was.
//
// bench_playback_faults [fault...]   (all unless given)
// (SONELLO_TEST_SOUND_SERVER=pipewire for PipeWire; SONELLO_TEST_SINK=desktop
// for a desktop's sink)

#include "Application.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "SoundServer.h"
#include "Timer.h"
#include "ToneRuns.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace Fixtures;

namespace {

constexpr int StepMs = 500;
constexpr int Steps = 24;
constexpr double BHz = 3000, CHz = 3400, OtherHz = 3800;

double StepHz(int step) { return 300 + 100 * step; }

QList<double> AllTones() {
    QList<double> tones;
    for (int i = 0; i < Steps; ++i)
        tones << StepHz(i);
    return tones << BHz << CHz << OtherHz;
}
const QList<double> Tones = AllTones();

double Ms(qint64 samples) { return samples * 1000.0 / TSoundServer::Rate; }

struct TBench {
    explicit TBench(TSoundServer& server) : Server(server) {}
    TSoundServer& Server;
    QByteArray Long, B, C;
    QByteArray Raw;           // recorded since the last Take
    QStringList Boxes;        // texts of the boxes shown
    double LongestCall = 0;   // ms, the longest handler or tick
    QByteArrayList Opened;    // the files the window opened, in order

    // Runs the window for ms: its poll every 10 ms, the events between.
    void Pump(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Timed([] { Guarded([] { Form1->TimerTimer(Form1->Timer); }); });
            if (Opened.isEmpty() || Opened.last() != CurrentFile->FileName)
                Opened << CurrentFile->FileName;
            Raw += Server.TakeRecorded();
            QThread::msleep(10);
        }
    }
    template <class F> void Timed(F&& f) {
        QElapsedTimer call;
        call.start();
        f();
        LongestCall = qMax(LongestCall, call.nsecsElapsed() / 1e6);
    }
    QByteArray Take() {
        Raw += Server.TakeRecorded();
        return std::exchange(Raw, {});
    }
    void Start(const QByteArray& first) {
        *PlayQueue = {first, B, C};
        QueueIndex = 0;
        Opened.clear();
        Boxes.clear();
        LongestCall = 0;
        Timed([&] {
            Form1->OpenFile(first);
            Form1->StartPlayback();
        });
    }
    void Stop() {
        Guarded([] { Form1->StopBtnClick(nullptr); });
        Form1->MediaPlayer->Close();
        Pump(300);
    }
};

// Where in the long file a run of its tones began (ms): a run that goes on
// into the next step began its length before that step; else its step's start.
int HeardAt(const QList<TToneRun>& runs, qsizetype i) {
    const int step = runs[i].Tone;
    if (i + 1 < runs.size() && runs[i + 1].Tone == step + 1 &&
        runs[i + 1].Start - (runs[i].Start + runs[i].Samples) < TSoundServer::Rate / 100)
        return (step + 1) * StepMs - int(Ms(runs[i].Samples));
    return step * StepMs;
}

// What a recording made after a fault says: the first stretch of the long
// file (where it came back), and how much of it sounded.
struct TAfter {
    int CameBackAt = -1;
    double HeardMs = 0;
    double LatencyMs = -1; // from the recording's start to the first sound
};

TAfter Heard(const QByteArray& raw) {
    TAfter after;
    const QList<TToneRun> runs = ToneRuns(raw, TSoundServer::Rate, Tones);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs[i].Tone >= Steps || runs[i].Samples < TSoundServer::Rate / 50)
            continue;
        if (after.CameBackAt < 0) {
            after.CameBackAt = HeardAt(runs, i);
            after.LatencyMs = Ms(runs[i].Start);
        }
        after.HeardMs += Ms(runs[i].Samples);
    }
    return after;
}

const char* ModeName(TMPModes mode) {
    switch (mode) {
    case mpNotReady: return "not ready";
    case mpStopped: return "stopped";
    case mpPlaying: return "playing";
    case mpPaused: return "paused";
    default: return "other";
    }
}

// After a fault of the server, 3 s of the window: what it says and what is
// heard. ok: playing on near where it stood (for a server that took the
// stream on without a sink, where the position had come to meanwhile), or
// not playing at all.
bool Judge(TBench& b, const char* fault, int stood, const char* how) {
    b.Take();
    b.Pump(500);
    const int from = Form1->MediaPlayer->Position();
    // A null sink let go on plays what it holds at once: what sounds in the
    // first 0.5 s is no sign of a player that plays on.
    const QByteArray first = b.Take();
    b.Pump(3000);
    const int to = Form1->MediaPlayer->Position();
    const TMPModes mode = Form1->MediaPlayer->Mode();
    const QByteArray rest = b.Take();
    const TAfter heard = Heard(first + rest);
    const double heardLater = Heard(rest).HeardMs;
    const bool playing = mode == mpPlaying;
    const bool moving = to - from >= 2500 && to - from <= 3600;
    const bool ok = b.LongestCall < 1000 &&
                    (playing ? moving && heardLater >= 2500 && heard.CameBackAt >= 0 &&
                                   qAbs(heard.CameBackAt - stood) <= 1500
                             : heardLater < 300);
    const char* verdict = ok                              ? "ok"
                          : b.LongestCall >= 1000          ? "A CALL HELD OVER 1 S"
                          : playing && heardLater < 500    ? "PLAYING IN SILENCE"
                          : !playing                       ? "SOUNDS WHILE NOT PLAYING"
                          : playing && !moving             ? "POSITION FROZEN"
                                                           : "WRONG";
    std::printf("%-9s %s: stood at %6d ms; then %s, position %6d moved %5d ms in 3 s, %5.0f ms "
                "heard in them (%4.0f in the 0.5 s before), came back at %6d ms (%+d); longest "
                "call %.0f ms; boxes: %s: %s\n",
                fault, how, stood, ModeName(mode), from, to - from, heardLater,
                heard.HeardMs - heardLater,
                heard.CameBackAt, heard.CameBackAt >= 0 ? heard.CameBackAt - stood : 0,
                b.LongestCall, b.Boxes.isEmpty() ? "none" : qPrintable(b.Boxes.join(" | ")),
                verdict);
    std::fflush(stdout);
    return ok;
}

bool Stall(TBench& b, int seconds) {
    const QByteArray fault = "stall" + QByteArray::number(seconds);
    b.Start(b.Long);
    b.Pump(2000);
    const int stood = Form1->MediaPlayer->Position();
    b.Server.Stall();
    b.Pump(seconds * 1000);
    const int atEnd = Form1->MediaPlayer->Position();
    const TMPModes modeAtEnd = Form1->MediaPlayer->Mode();
    b.Server.Resume();
    const QString how = QStringLiteral("(in it %1 at %2 ms)").arg(ModeName(modeAtEnd)).arg(atEnd);
    const bool ok = Judge(b, fault.constData(), stood, qPrintable(how));
    b.Stop();
    return ok;
}

// Play pressed while the server or its sink is away: a clear German box or
// a player that stays as it is, within the second.
bool PlayWhileGone(TBench& b, const char* fault) {
    b.Boxes.clear();
    b.LongestCall = 0;
    b.Timed([] { Guarded([] { Form1->PlayBtnClick(Form1->PlayBtn); }); });
    const double call = b.LongestCall;
    b.Pump(1500);
    const TMPModes mode = Form1->MediaPlayer->Mode();
    const int from = Form1->MediaPlayer->Position();
    b.Pump(1000);
    const int moved = Form1->MediaPlayer->Position() - from;
    // Playing is fine where the server takes the stream on without a
    // sink (and the position runs with it); a frozen one is not.
    const bool ok = b.LongestCall < 1000 && (mode != mpPlaying || moved >= 800);
    std::printf("%-9s Play while gone: the call took %.0f ms, then %s, position %d moved %d ms in "
                "1 s; boxes: %s: %s\n",
                fault, call, ModeName(mode), from, moved,
                b.Boxes.isEmpty() ? "none" : qPrintable(b.Boxes.join(" | ")),
                ok ? "ok" : b.LongestCall >= 1000 ? "A CALL HELD OVER 1 S" : "POSITION FROZEN");
    std::fflush(stdout);
    b.Boxes.clear();
    b.LongestCall = 0;
    return ok;
}

bool ServerGone(TBench& b, bool kill) {
    const char* fault = kill ? "kill" : "unload";
    b.Start(b.Long);
    b.Pump(2000);
    const int stood = Form1->MediaPlayer->Position();
    if (kill)
        b.Server.Kill();
    else
        b.Server.UnloadSink();
    b.Pump(2000);
    const TMPModes modeGone = Form1->MediaPlayer->Mode();
    const int positionGone = Form1->MediaPlayer->Position();
    // Pressed only where the player does not play on by itself.
    const bool okWhileGone = modeGone == mpPlaying || PlayWhileGone(b, fault);
    // The monitor's recorder went with the server or the sink.
    bool back = kill ? b.Server.Restart() : b.Server.LoadSink();
    b.Server.StopRecording();
    back = back && b.Server.StartRecording();
    if (!back) {
        std::printf("%-9s the server did not come back: %s\n", fault, qPrintable(b.Server.Error));
        return false;
    }
    // A server may take the stream on while its sink is away (PipeWire
    // drives a stream without one): the sound then comes back where the
    // position has come to.
    const QString how = QStringLiteral("(before %1 ms; while gone %2 at %3 ms), running on")
                            .arg(stood)
                            .arg(ModeName(modeGone))
                            .arg(positionGone);
    const int standsAt = Form1->MediaPlayer->Position();
    bool ok = Judge(b, fault, modeGone == mpPlaying ? positionGone : standsAt, qPrintable(how)) &&
              okWhileGone;
    // A user presses Play when nothing sounds.
    if (Form1->MediaPlayer->Mode() != mpPlaying) {
        b.LongestCall = 0;
        b.Timed([] { Guarded([] { Form1->PlayBtnClick(Form1->PlayBtn); }); });
        ok = Judge(b, fault, Form1->MediaPlayer->Position(), "after Play") && ok;
    }
    b.Stop();
    return ok;
}

// The long file changed under the player 1 s into it: its track ends and
// b and c follow, each heard whole.
bool FileChanged(TBench& b, const QByteArray& fault) {
    const QByteArray path = b.Long + "." + fault + ".wav";
    if (!QFile::copy(QFile::decodeName(b.Long), QFile::decodeName(path)))
        return false;
    b.Start(path);
    b.Take();
    b.Pump(1000);
    int result = 0;
    if (fault == "truncate")
        result = ::truncate(path, 100);
    else if (fault == "half")
        result = ::truncate(path, 44 + qint64(44100) * 4 * Steps * StepMs / 2000);
    else if (fault == "overwrite")
        result = WriteFile(path, ToneWaveBytes({44100, 2, 16, 1000, OtherHz})) ? 0 : -1;
    else if (fault == "rename")
        result = WriteFile(path + ".new", ToneWaveBytes({44100, 2, 16, 1000, OtherHz})) &&
                         ::rename(path + ".new", path) == 0
                     ? 0
                     : -1;
    else if (fault == "delete")
        result = ::unlink(path);
    else if (fault == "nextdelete")
        result = QFile::copy(QFile::decodeName(b.B), QFile::decodeName(b.B + ".kept")) &&
                         ::unlink(b.B) == 0
                     ? 0
                     : -1;
    if (result != 0) {
        std::printf("%-9s the change failed\n", fault.constData());
        return false;
    }
    // Until c has played (the long file rests at 12 s at most), or b failed.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 16000 && !(QueueIndex == 0 && b.Opened.size() >= 4) &&
           !(fault == "nextdelete" && !b.Boxes.isEmpty()))
        b.Pump(100);
    if (fault == "nextdelete") {
        b.Pump(500);
        const QList<TToneRun> runs = ToneRuns(b.Take(), TSoundServer::Rate, Tones);
        double heardLong = 0, heardOther = 0;
        for (const TToneRun& run : runs)
            (run.Tone < Steps ? heardLong : heardOther) += Ms(run.Samples);
        QFile::rename(QFile::decodeName(b.B + ".kept"), QFile::decodeName(b.B));
        const bool ok = heardLong >= Steps * StepMs - 100 && heardOther < 50 && QueueIndex == 1 &&
                        b.Boxes.size() == 2 && b.LongestCall < 1000;
        std::printf("%-9s heard: long (%.0f ms), other files (%.0f ms); then %s, the queue on "
                    "entry %d; longest call %.0f ms; boxes: %s: %s\n",
                    fault.constData(), heardLong, heardOther,
                    ModeName(Form1->MediaPlayer->Mode()), QueueIndex, b.LongestCall,
                    b.Boxes.isEmpty() ? "none" : qPrintable(b.Boxes.join(" | ")),
                    ok ? "ok" : "WRONG");
        std::fflush(stdout);
        b.Stop();
        return ok;
    }
    const QList<TToneRun> runs = ToneRuns(b.Take(), TSoundServer::Rate, Tones);
    // The files heard in turn, with how long each sounded.
    QList<QPair<QByteArray, double>> heard;
    for (const TToneRun& run : runs) {
        if (run.Samples < TSoundServer::Rate / 50)
            continue;
        const QByteArray name = run.Tone < Steps             ? "long"
                                : Tones[run.Tone] == BHz     ? "b"
                                : Tones[run.Tone] == CHz     ? "c"
                                                             : "other";
        if (heard.isEmpty() || heard.last().first != name)
            heard.append({name, 0});
        heard.last().second += Ms(run.Samples);
    }
    QByteArrayList order;
    QString text;
    for (const auto& [name, ms] : heard) {
        order << name;
        text += QStringLiteral(" %1 (%2 ms)").arg(QString::fromLatin1(name)).arg(ms, 0, 'f', 0);
    }
    QByteArrayList opened;
    for (const QByteArray& file : b.Opened)
        opened << file.mid(file.lastIndexOf('/') + 1);
    const qsizetype bAt = order.indexOf("b");
    const bool ok = bAt >= 1 && order.size() > bAt + 1 && order[bAt + 1] == "c" &&
                    heard[bAt].second >= 1400 && !order.mid(0, bAt).contains("c") &&
                    b.LongestCall < 1000;
    std::printf("%-9s heard:%s; the window opened %s; longest call %.0f ms; boxes: %s: %s\n",
                fault.constData(), qPrintable(text), opened.join(", ").constData(), b.LongestCall,
                b.Boxes.isEmpty() ? "none" : qPrintable(b.Boxes.join(" | ")),
                ok ? "ok" : "WRONG ORDER OR B CUT");
    std::fflush(stdout);
    b.Stop();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList faults;
    for (int i = 1; i < argc; ++i)
        faults << QString::fromLocal8Bit(argv[i]);
    if (faults.isEmpty())
        faults = {"stall3", "stall30", "kill", "unload", "truncate", "half", "overwrite",
                  "rename", "delete", "nextdelete"};
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess() || !server.StartRecording()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.Error));
        return 1;
    }
    std::printf("server: %s\n", qPrintable(server.Describe()));
    TBench b(server);
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    b.Long = folder + "long.wav";
    b.B = folder + "b.wav";
    b.C = folder + "c.wav";
    QList<TToneWave> steps;
    for (int i = 0; i < Steps; ++i)
        steps.append({44100, 2, 16, StepMs, StepHz(i)});
    if (!WriteFile(b.Long, ToneWaveBytes(steps)) ||
        !WriteFile(b.B, ToneWaveBytes({44100, 2, 16, 1500, BHz})) ||
        !WriteFile(b.C, ToneWaveBytes({44100, 2, 16, 1500, CHz})))
        return 1;
    Application::SetMessageBoxHook(
        [&](const QString& text, const QString&, QMessageBox::Icon) { b.Boxes << text; });
    Form1 = new TForm1;
    Form1->show();
    Form1->Timer->SetEnabled(false); // ticked by Pump
    int failed = 0;
    for (const QString& fault : faults) {
        bool ok = false;
        if (fault.startsWith(QStringLiteral("stall")))
            ok = Stall(b, fault.mid(5).toInt());
        else if (fault == QStringLiteral("kill") || fault == QStringLiteral("unload"))
            ok = ServerGone(b, fault == QStringLiteral("kill"));
        else
            ok = FileChanged(b, fault.toLatin1());
        failed += !ok;
    }
    std::printf("faults: %lld, not as they should be: %d\n", qlonglong(faults.size()), failed);
    delete Form1;
    return failed ? 1 : 0;
}

// Soak of the window's playback: short files played through the system's
// default output for minutes, the play mode switched through all five, with
// pauses and restarts, while the player's state is checked on every tick:
//
//  - the position is never negative and never past the length;
//  - it never runs backwards while playing;
//  - a track that stops by itself stops with Position == Length exactly;
//  - nothing stays "playing" long past its length;
//  - the time label never shows a negative time.
//
// Violations are printed as they happen; at the end a summary with the time
// that should have sounded and the number of starts, for the recording of
// the output to be checked against (bench/playback/soak.sh does both).
//
// The output's monitor is recorded meanwhile as well (HeardTimeline.h), and
// every natural end's lateness by the clock is split into what the listener
// heard: how late the first sound came after Play, how much longer than the
// track the sound lasted (gaps inside), and how long after the last sound
// the player reported the end. What the process holds (open descriptors,
// threads, resident memory) is printed for the start of every minute.
//
//   bench_playback_soak SECONDS                  plays and checks
//   bench_playback_soak SECONDS --mixed          a folder of mixed formats
//        (16 to 96 kHz, mono and stereo, 8/16/24-bit and float WAV, MP3 CBR
//        and VBR, MIDI) in Default mode only, without pauses: every track
//        is checked for its whole tone, and its end against that tone's end
//   bench_playback_soak --analyse FILE.raw STARTS SOUNDED_MS
//        reads 8 kHz mono signed 16-bit samples and counts the gaps

#include "Application.h"
#include "HeardTimeline.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "MixedFolder.h"
#include "PlaybackPipeline.h"
#include "ProcessCounts.h"
#include "Unit1.h"
#include "Timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Fixtures;

namespace {

std::int64_t NowNs() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// A 16-bit stereo WAV of a tone, loud enough to tell from silence.
QByteArray ToneWave(int ms, double hz) {
    const int rate = 44100;
    const quint32 frames = quint32(qint64(rate) * ms / 1000);
    QByteArray b;
    auto u32 = [&](quint32 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 2); };
    b += "RIFF";
    u32(36 + frames * 4);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(frames * 4);
    for (quint32 i = 0; i < frames; ++i) {
        const auto s = qint16(8000 * std::sin(2 * M_PI * hz * i / rate));
        u16(quint16(s));
        u16(quint16(s));
    }
    return b;
}

// A start of playing and, when it came, its natural end (steady clock, ns).
struct TPlayed {
    std::int64_t CalledNs = 0;     // the check before the call that started it
    std::int64_t PlayingNs = 0;    // the first check that saw it play
    std::int64_t EndNs = -1;       // the first check that saw it stopped at its end
    std::int64_t BeforeEndNs = -1; // the check before that one
    int BeforeEndPosition = 0;     // and the position it saw playing
    int SoundMs = 0;               // what was left of the track to play
    QByteArray File;
};

struct TSoak {
    QElapsedTimer Clock;
    std::vector<TPlayed> Played;
    std::int64_t LastCheckNs = 0;
    int Violations = 0;
    int Starts = 0;           // times the player went into mpPlaying
    qint64 SoundedMs = 0;     // position advanced while playing
    int NaturalEnds = 0;
    int LateEnds = 0;         // natural ends more than a second after the sound's end
    qint64 LatestEndMs = 0;   // the latest of them, ms after the sound's end
    // How late each natural end came, ms after the monotonic clock's end of
    // the sound (playing began at PlayedFrom; the output's start delay is in
    // it too).
    std::vector<qint64> EndLateness;
    qint64 PlayedFrom = -1;   // clock time when playing began at position PlayingSince
    int PlayingSince = -1;    // position when playing began
    TMPModes LastMode = mpNotReady;
    int LastPosition = 0;
    QByteArray LastFile;
    qint64 AtLengthSince = -1;
    bool UserActed = false;   // the driver paused or played since the last tick
    bool Verbose = qEnvironmentVariableIsSet("SOAK_VERBOSE");

    void Violation(const QString& what) {
        ++Violations;
        std::printf("%8.3f s  VIOLATION  %s\n", Clock.elapsed() / 1000.0, qPrintable(what));
        std::fflush(stdout);
        // Also among the program's traces, when they are on (soak.sh).
        qWarning("VIOLATION %s", qPrintable(what));
    }

    // Compares the player's state before a tick with what the last tick
    // left: in between only time passed (and the driver's own commands).
    void Check(TMediaPlayer* player, const QByteArray& file) {
        const std::int64_t nowNs = NowNs();
        const TMPModes mode = player->Mode();
        const int position = player->Position();
        const bool open = mode == mpStopped || mode == mpPlaying || mode == mpPaused;
        const int length = open ? player->Length() : 0;
        if (open && (position < 0 || position > length))
            Violation(QStringLiteral("position %1 outside 0..%2").arg(position).arg(length));
        const bool sameFile = file == LastFile;
        if (LastMode == mpPlaying && sameFile && !UserActed) {
            if (mode == mpPlaying && position < LastPosition)
                Violation(QStringLiteral("position ran back from %1 to %2").arg(LastPosition).arg(position));
            if (mode == mpStopped) {
                if (position != length)
                    Violation(QStringLiteral("stopped by itself at %1 of %2").arg(position).arg(length));
                else {
                    ++NaturalEnds;
                    const qint64 late =
                        Clock.elapsed() - PlayedFrom - (length - PlayingSince);
                    LatestEndMs = qMax(LatestEndMs, late);
                    EndLateness.push_back(late);
                    if (!Played.empty()) {
                        Played.back().EndNs = nowNs;
                        Played.back().BeforeEndNs = LastCheckNs;
                        Played.back().BeforeEndPosition = LastPosition;
                    }
                    if (late > 1000)
                        ++LateEnds;
                }
            }
        }
        if (mode == mpPlaying && position == length) {
            if (AtLengthSince < 0)
                AtLengthSince = Clock.elapsed();
            else if (Clock.elapsed() - AtLengthSince > 3000) {
                Violation(QStringLiteral("playing at its end (%1) for 3 s").arg(length));
                AtLengthSince = Clock.elapsed();
            }
        } else {
            AtLengthSince = -1;
        }
        // What sounded: the positions the player ran through while playing.
        if (LastMode == mpPlaying && sameFile && mode != mpNotReady)
            SoundedMs += qMax(0, qMin(position, length) - LastPosition) *
                         (position >= LastPosition ? 1 : 0);
        if (mode == mpPlaying && (LastMode != mpPlaying || !sameFile || UserActed)) {
            ++Starts;
            PlayingSince = position;
            PlayedFrom = Clock.elapsed();
            TPlayed started;
            started.CalledNs = LastCheckNs;
            started.PlayingNs = nowNs;
            started.SoundMs = length - position;
            started.File = file.mid(file.lastIndexOf('/') + 1);
            Played.push_back(started);
        }
        if (Verbose && (mode != LastMode || !sameFile))
            std::printf("%8.3f s  %s mode %d -> %d at %d of %d\n", Clock.elapsed() / 1000.0,
                        file.mid(file.lastIndexOf('/') + 1).constData(), int(LastMode), int(mode),
                        position, length);
        LastMode = mode;
        LastPosition = position;
        LastFile = file;
        UserActed = false;
        LastCheckNs = nowNs;
    }
};

int Analyse(const char* rawPath, int starts, qint64 soundedMs) {
    QFile file(QString::fromLocal8Bit(rawPath));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray raw = file.readAll();
    const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
    const qsizetype count = raw.size() / 2;
    constexpr int Window = 80; // 10 ms at 8 kHz
    constexpr double Threshold = 300; // RMS; the tones have about 5600
    qint64 soundWindows = 0;
    int gaps = 0;
    int silentRun = 0;
    bool begun = false;
    QList<int> longGaps;
    for (qsizetype w = 0; w + Window <= count; w += Window) {
        double sum = 0;
        for (int i = 0; i < Window; ++i)
            sum += double(samples[w + i]) * samples[w + i];
        const bool sound = std::sqrt(sum / Window) > Threshold;
        if (sound) {
            if (begun && silentRun >= 3) { // 30 ms or more
                ++gaps;
                longGaps += silentRun * 10;
            }
            begun = true;
            silentRun = 0;
            ++soundWindows;
        } else {
            ++silentRun;
        }
    }
    const double recorded = soundWindows / 100.0;
    std::printf("recording: %.1f s of sound in %lld s, %d gaps of 30 ms or more\n", recorded,
                count / 8000, gaps);
    std::printf("player:    %.1f s played, %d starts\n", soundedMs / 1000.0, starts);
    const double missing = soundedMs / 1000.0 - recorded;
    // Every start after the first follows a gap; more gaps than that are
    // dropouts.
    const int dropouts = qMax(0, gaps - qMax(0, starts - 1));
    std::printf("sound missing: %.2f s (%.2f %%), dropouts: %d\n", missing,
                soundedMs > 0 ? 100.0 * missing * 1000 / soundedMs : 0.0, dropouts);
    return dropouts > 0 || missing > 0.02 * soundedMs / 1000.0 + 1 ? 1 : 0;
}

// The least, 1st percentile, median, 90th and 99th percentile and the most
// of values.
QString Spread(std::vector<std::int64_t> values) {
    if (values.empty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[size_t(share * double(values.size() - 1))]; };
    return QStringLiteral("least %1, p1 %2, median %3, p90 %4, p99 %5, most %6")
        .arg(values.front())
        .arg(at(0.01))
        .arg(at(0.5))
        .arg(at(0.9))
        .arg(at(0.99))
        .arg(values.back());
}

// Splits every natural end's lateness by the clock (end seen minus the
// first check that saw it play, minus what was left to play) into what the
// recording heard in between that start and the next one: the first sound
// after that check, the sound lasting longer than the track (gaps or a
// slow output), and the end seen after the last sound. The three add up to
// the lateness; the recorder's own latency moves some of the first into the
// last (the medians show how much). An end is early when it came before the
// track's own tone ended (toneHz: each file's tone).
void PrintSplit(const std::vector<TPlayed>& played, const THeardTimeline& heard,
                std::int64_t clockStartNs, const QHash<QByteArray, double>& toneHz) {
    std::vector<std::int64_t> firstMs, longerMs, afterMs, ownAfterMs;
    int late = 0, lateStart = 0, lateGap = 0, lateReport = 0, reportsOver = 0, playerLate = 0,
        early = 0, silent = 0;
    QStringList lines;
    for (size_t i = 0; i < played.size(); ++i) {
        const TPlayed& p = played[i];
        if (p.EndNs < 0)
            continue;
        // The next start's sound comes after its call; the recorder's times
        // may put it a little earlier. When the poll starts the next one as
        // it sees the end, a track's sound after that is not told from the
        // next one's: an early end shows only when nothing follows at once.
        const std::int64_t until =
            i + 1 < played.size() ? std::max(played[i + 1].CalledNs - 30000000, p.EndNs)
                                  : INT64_MAX;
        const std::int64_t first = heard.FirstSound(p.CalledNs, until);
        const std::int64_t last = heard.LastSoundEnd(p.CalledNs, until);
        if (first < 0) {
            ++silent;
            lines += QStringLiteral("  no sound heard, end seen at %1 s (%2): %3 ms left to play "
                                    "from the start, the first check playing %4 ms after the "
                                    "call, the end %5 ms after it")
                         .arg((p.EndNs - clockStartNs) / 1e9, 0, 'f', 3)
                         .arg(QString::fromLocal8Bit(p.File))
                         .arg(p.SoundMs)
                         .arg((p.PlayingNs - p.CalledNs) / 1000000)
                         .arg((p.EndNs - p.CalledNs) / 1000000);
            continue;
        }
        const std::int64_t startMs = (first - p.PlayingNs) / 1000000;
        const std::int64_t longer = (last - first) / 1000000 - p.SoundMs;
        const std::int64_t after = (p.EndNs - last) / 1000000;
        // What sounded after the track's own tone (a file withdrawn from
        // following it, whose first ms the output may already hold) is no
        // sign of an early end.
        const std::int64_t own = heard.LastToneEnd(p.CalledNs, until, toneHz.value(p.File));
        const std::int64_t ownAfter = own >= 0 ? (p.EndNs - own) / 1000000 : after;
        firstMs.push_back(startMs);
        longerMs.push_back(longer);
        afterMs.push_back(after);
        ownAfterMs.push_back(ownAfter);
        reportsOver += after > 100;
        // Still playing by the player's word over 100 ms after the last
        // sound, or the poll did not ask in between.
        playerLate += after > 100 && p.BeforeEndNs - last > 100000000;
        early += ownAfter < -20; // two windows and the recorder's latency
        const std::int64_t lateness = startMs + longer + after;
        if (lateness > 100) {
            ++late;
            const std::int64_t most = std::max({startMs, longer, after});
            (most == after ? lateReport : most == longer ? lateGap : lateStart)++;
        } else if (after >= -20 && after <= 100 && longer >= -100) {
            continue;
        }
        const auto [silence, silenceNs] = heard.LongestSilence(p.CalledNs, until);
        lines += QStringLiteral("  %1 ms late, seen at %2 s (%8): first sound %3 ms after the start, sound "
                                "%4 ms longer than the track (longest silence %5 ms, %6 ms into "
                                "it), end seen %7 ms after the last sound (%11 ms after its own "
                                "tone), the check before %9 ms before it at %10 ms")
                     .arg(lateness)
                     .arg((p.EndNs - clockStartNs) / 1e9, 0, 'f', 3)
                     .arg(startMs)
                     .arg(longer)
                     .arg(silenceNs / 1000000)
                     .arg(silenceNs > 0 ? (silence - first) / 1000000 : 0)
                     .arg(after)
                     .arg(QString::fromLocal8Bit(p.File))
                     .arg((p.EndNs - p.BeforeEndNs) / 1000000)
                     .arg(p.BeforeEndPosition)
                     .arg(ownAfter);
    }
    std::printf("recording: %lld s, drift of the sample count against the clock %.1f ms\n",
                qlonglong(heard.Windows() * THeardTimeline::WindowMs / 1000),
                heard.DriftNs() / 1e6);
    std::printf("natural ends as heard, ms:\n  first sound after the start: %s\n  sound longer "
                "than the track: %s\n  end seen after the last sound: %s\n  end seen after the "
                "track's own tone: %s\n",
                qPrintable(Spread(firstMs)), qPrintable(Spread(longerMs)),
                qPrintable(Spread(afterMs)), qPrintable(Spread(ownAfterMs)));
    std::printf("ends seen over 100 ms after the last sound: %d (of them, the player still said "
                "playing over 100 ms after it: %d; the others, the poll did not ask in time); "
                "over 20 ms before the track's own tone ended: %d; no sound heard: %d\n",
                reportsOver, playerLate, early, silent);
    std::printf("over 100 ms late by the clock: %d, mostly because the first sound was late: %d, "
                "the sound took longer: %d, the end was seen late: %d\n",
                late, lateStart, lateGap, lateReport);
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
}

// Whether every track of the mixed folder sounded whole: its own tone heard
// for all but 40 ms of what was left of it to play (the windows at its two
// ends hold a neighbour's tone as well); how long the output fell silent
// at each change of track (a track that follows another at its natural
// end; the MIDI song's own silence before its first note and after its
// last counts too); and its end seen within 100 ms of its tone's end. The
// MIDI song (tone 0) is only counted. Returns the tracks cut or ended off
// time.
int PrintWhole(const std::vector<TPlayed>& played, const THeardTimeline& heard,
               const QHash<QByteArray, double>& toneHz) {
    constexpr std::int64_t Margin = 150000000; // around a track's start and end
    int checked = 0, cut = 0, early = 0, late = 0, songs = 0, changes = 0, silent = 0;
    std::vector<std::int64_t> shortMs, endMs, silenceMs;
    QMap<QString, int> silentChanges; // "from -> to": changes silent over 15 ms
    for (size_t i = 0; i < played.size(); ++i) {
        const TPlayed& p = played[i];
        if (i > 0 && played[i - 1].EndNs >= 0) {
            const auto [at, silenceNs] = heard.LongestSilence(p.CalledNs - Margin, p.CalledNs + Margin);
            silenceMs.push_back(silenceNs / 1000000);
            ++changes;
            if (silenceNs > 15000000) {
                ++silent;
                ++silentChanges[QStringLiteral("%1 -> %2")
                                    .arg(QString::fromLatin1(played[i - 1].File),
                                         QString::fromLatin1(p.File))];
            }
        }
        const double hz = toneHz.value(p.File);
        if (p.EndNs < 0)
            continue;
        if (hz == 0) {
            ++songs;
            continue;
        }
        ++checked;
        const auto [toneNs, breakNs] = heard.ToneHeard(p.CalledNs - Margin, p.EndNs + Margin, hz);
        const std::int64_t missing = p.SoundMs - toneNs / 1000000;
        shortMs.push_back(missing);
        const bool isCut = missing > 40;
        const std::int64_t own = heard.LastToneEnd(p.CalledNs - Margin, p.EndNs + Margin, hz);
        const std::int64_t after = own >= 0 ? (p.EndNs - own) / 1000000 : INT64_MAX;
        endMs.push_back(after);
        cut += isCut;
        early += after < -100;
        late += after > 100;
        if (isCut || after < -100 || after > 100)
            std::printf("  %s: %lld of %d ms of its tone heard, end seen %lld ms after its "
                        "tone%s\n",
                        p.File.constData(), qlonglong(toneNs / 1000000), p.SoundMs,
                        qlonglong(after), isCut ? ", CUT" : "");
    }
    std::printf("mixed folder: %d tracks of a tone ended (and %d MIDI songs); tracks cut: %d; ends "
                "over 100 ms early: %d, over 100 ms late: %d\n  ms of a track's tone not heard: "
                "%s\n  end seen after the track's tone: %s\n  silence at a change of track, ms: "
                "%s; %d of %d changes over 15 ms:",
                checked, songs, cut, early, late, qPrintable(Spread(shortMs)),
                qPrintable(Spread(endMs)), qPrintable(Spread(silenceMs)), silent, changes);
    for (auto it = silentChanges.cbegin(); it != silentChanges.cend(); ++it)
        std::printf(" %s %d,", qPrintable(it.key()), it.value());
    std::printf("\n");
    return cut + early + late;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--analyse") == 0)
        return Analyse(argv[2], atoi(argv[3]), atoll(argv[4]));
    const int seconds = argc > 1 ? atoi(argv[1]) : 300;
    const bool mixed = argc > 2 && qstrcmp(argv[2], "--mixed") == 0;

    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    auto queue = std::make_unique<QByteArrayList>();
    // Each file's name and tone (0: the MIDI song, an organ).
    QHash<QByteArray, double> toneHz;
    if (mixed) {
        const std::vector<TMixedFile> files = MixedFolder(1200, 130);
        for (const TMixedFile& file : files) {
            const QByteArray path = folder + file.Name;
            if (!WriteMixedFile(file, path)) {
                std::fprintf(stderr, "soak: %s cannot be written\n", file.Name);
                return 2;
            }
            queue->append(path);
            toneHz.insert(file.Name, file.Tone.Hz);
        }
        // The program loads its synthesiser at start; here it is loaded
        // before the first MIDI file is due.
        if (!LoadMidiSynth())
            return 2;
    } else {
        const QList<QPair<int, double>> tones = {{1000, 440}, {600, 550}, {1300, 660}, {800, 330}};
        for (int i = 0; i < tones.size(); ++i) {
            const QByteArray name = "tone" + QByteArray::number(i) + ".wav";
            QFile f(QFile::decodeName(folder + name));
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(ToneWave(tones[i].first, tones[i].second)) < 0)
                return 2;
            queue->append(folder + name);
            toneHz.insert(name, tones[i].second);
        }
    }

    int boxes = 0;
    Application::SetMessageBoxHook([&](const QString& text, const QString&, QMessageBox::Icon) {
        ++boxes;
        std::printf("BOX %s\n", qPrintable(text));
    });

    Form1 = new TForm1;
    Form1->show();
    Form1->Timer->SetEnabled(false); // ticked below, between the checks
    THeardTimeline heard;
    if (!heard.Start())
        return 2;
    PlayQueue = std::move(queue);
    QueueIndex = 0;
    Form1->OpenFile(PlayQueue->at(0));
    Form1->StartPlayback();
    TSoak soak;
    soak.Clock.start();
    const std::int64_t clockStartNs = NowNs();
    const int cycleMs = 12000; // per play mode
    int modeShown = 0;
    qint64 nextPause = 5000;
    qint64 stoppedSince = -1;
    // What the process holds, at the start of every minute.
    std::vector<TProcessCounts> perMinute;
    // At the window's pace: its poll ticks every 10 ms while a file plays.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = soak.Clock.elapsed();
        if (now / 60000 >= qint64(perMinute.size()))
            perMinute.push_back(TProcessCounts::Now());
        soak.Check(Form1->MediaPlayer.get(), CurrentFile->FileName);
        Form1->TimerTimer(Form1->Timer);
        soak.Check(Form1->MediaPlayer.get(), CurrentFile->FileName);
        if (Form1->TimeLbl->Caption().contains(u'-'))
            soak.Violation(QStringLiteral("time label shows %1").arg(Form1->TimeLbl->Caption()));

        // The next play mode: a click on the indicator that is shown. The
        // mixed folder stays in Default mode, without pauses.
        if (!mixed && now / cycleMs != modeShown) {
            modeShown = int(now / cycleMs);
            TSpeedButton* const order[] = {Form1->PlayModeDefaultBtn, Form1->PlayModeThisBtn,
                                           Form1->PlayModeRepeatBtn, Form1->PlayModeRepeatAllBtn,
                                           Form1->PlayModeRandomBtn};
            for (TSpeedButton* b : order)
                if (!b->isHidden()) {
                    b->click();
                    break;
                }
        }
        // Now and then a short pause.
        TMediaPlayer* player = Form1->MediaPlayer.get();
        if (!mixed && now >= nextPause && player->Mode() == mpPlaying) {
            Guarded([&] { Form1->PauseBtnClick(nullptr); });
            soak.UserActed = true;
            QTimer::singleShot(300, [&] {
                Guarded([&] { Form1->StartPlayback(); });
                soak.UserActed = true;
            });
            nextPause = now + 7000;
        }
        // In This mode (or after any stop) the driver starts the next one;
        // after a failed open it opens the entry again, as a user would.
        if (player->Mode() == mpNotReady && !PlayQueue->isEmpty()) {
            if (stoppedSince < 0)
                stoppedSince = now;
            else if (now - stoppedSince > 400) {
                Form1->OpenFile(PlayQueue->at(QueueIndex));
                Form1->StartPlayback();
                soak.UserActed = true;
                stoppedSince = -1;
            }
        } else if (player->Mode() == mpStopped) {
            if (stoppedSince < 0)
                stoppedSince = now;
            else if (now - stoppedSince > 400) {
                Guarded([&] { Form1->StartPlayback(); });
                soak.UserActed = true;
                stoppedSince = -1;
            }
        } else {
            stoppedSince = -1;
        }
        if (now >= seconds * 1000LL)
            app.quit();
    });
    tick.start();
    app.exec();
    tick.stop();
    Guarded([&] { Form1->StopBtnClick(nullptr); });
    // What was heard last reaches the recorder.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    heard.Stop();

    std::printf("soak: %d s, %d starts, %d natural ends (%d over a second late, the latest "
                "%lld ms), %.1f s played, %d boxes, %d violations\n",
                seconds, soak.Starts, soak.NaturalEnds, soak.LateEnds, soak.LatestEndMs,
                soak.SoundedMs / 1000.0, boxes, soak.Violations);
    if (!soak.EndLateness.empty()) {
        std::vector<qint64>& late = soak.EndLateness;
        std::sort(late.begin(), late.end());
        const auto at = [&](double share) { return late[size_t(share * double(late.size() - 1))]; };
        const auto over = [&](qint64 ms) {
            return late.end() - std::upper_bound(late.begin(), late.end(), ms);
        };
        std::printf("natural ends, ms after the sound's end by the clock: median %lld, 90th "
                    "percentile %lld, 99th %lld, most %lld; %td over 100 ms, %td over 1 s\n",
                    at(0.5), at(0.9), at(0.99), late.back(), over(100), over(1000));
    }
    PrintSplit(soak.Played, heard, clockStartNs, toneHz);
    const int cut = mixed ? PrintWhole(soak.Played, heard, toneHz) : 0;
    std::printf("ends taken by the guard against a sink clock that never ends: %d\n",
                TPlaybackPipeline::OverdueEnds());
    std::printf("descriptors / threads / resident MB at the start of each minute:");
    for (size_t minute = 0; minute < perMinute.size(); ++minute)
        std::printf("%s %zu: %d / %d / %.1f", minute ? "," : "", minute,
                    perMinute[minute].Descriptors, perMinute[minute].Threads,
                    perMinute[minute].RssMb);
    const TProcessCounts atEnd = TProcessCounts::Now();
    std::printf(", end: %d / %d / %.1f\n", atEnd.Descriptors, atEnd.Threads, atEnd.RssMb);
    // An error box for a file that plays is a fault as well.
    std::printf("SUMMARY %d %lld %d\n", soak.Starts, soak.SoundedMs, soak.Violations + boxes + cut);
    delete Form1;
    return soak.Violations + boxes + cut > 0 ? 1 : 0;
}

// A folder of mixed formats played in turn as the program's Default mode
// does (at the natural end: close, open the next, play, ready the one
// after), into a sound server's null sink whose monitor is recorded. Every
// file but the MIDI song holds a tone of its own, so the recording shows,
// per change of track, the silence between two tracks and whether each
// track sounded whole (every 20 ms of it heard).
//
// bench_playback_mixed [ms=LENGTH]
// ms= sets the length of each file (1000 ms unless given).
// (SONELLO_TEST_SOUND_SERVER=pipewire for PipeWire; SONELLO_TEST_SINK=desktop
// for a null sink as a desktop's: stereo, rewinds allowed)

#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "MixedFolder.h"
#include "SoundServer.h"
#include "ToneRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace Fixtures;

namespace {

double Ms(qint64 samples) { return samples * 1000.0 / TSoundServer::Rate; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int ms = 1000;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("ms="))
            ms = std::max(200, atoi(argv[i] + 3));
    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess())
        return 1;
    std::printf("server: %s, %d ms files\n", qPrintable(TSoundServer::Name(server.Kind)), ms);
    const std::vector<TMixedFile> files = MixedFolder(ms);
    QList<QByteArray> paths;
    QList<double> tones;
    for (const TMixedFile& file : files) {
        paths << QFile::encodeName(dir.path()) + "/" + file.Name;
        if (file.Tone.Hz > 0)
            tones << file.Tone.Hz;
        if (!WriteMixedFile(file, paths.last())) {
            std::fprintf(stderr, "%s cannot be written\n", file.Name);
            return 1;
        }
    }
    if (!LoadMidiSynth() || !server.StartRecording()) {
        std::fprintf(stderr, "no MIDI synthesiser or no recording: %s\n", qPrintable(server.Error));
        return 1;
    }
    QByteArray raw;
    {
        TMediaPlayer player;
        int current = 0;
        player.FileName = paths[0];
        player.Open();
        player.Play();
        player.Prepare(paths[1]);
        QElapsedTimer timer;
        timer.start();
        while (current < paths.size() && timer.elapsed() < 60000) {
            raw += server.TakeRecorded();
            if (player.Mode() == mpStopped && player.Position() == player.Length()) {
                player.SetPosition(0);
                if (++current < paths.size()) {
                    player.Close();
                    player.FileName = paths[current];
                    player.Open();
                    player.Play();
                    if (current + 1 < paths.size())
                        player.Prepare(paths[current + 1]);
                }
            }
            QThread::msleep(1);
        }
        QThread::msleep(500);
        raw += server.TakeRecorded();
    }
    server.StopRecording();

    // Each tone's runs, in the order of the files; what sounds between the
    // tones before and after the MIDI song is the song.
    const QList<TToneRun> runs = ToneRuns(raw, TSoundServer::Rate, tones);
    qsizetype next = 0;
    qint64 previousEnd = -1;
    int whole = 0, toned = 0;
    double worstSilence = 0;
    int tone = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const TMixedFile& file = files[i];
        qint64 first = -1, last = -1, heard = 0, longestBreak = 0;
        if (file.Tone.Hz == 0) {
            // Up to the next file's tone.
            while (next < runs.size() && runs[next].Tone != tone) {
                if (first < 0)
                    first = runs[next].Start;
                else
                    longestBreak = qMax(longestBreak, runs[next].Start - last);
                last = runs[next].Start + runs[next].Samples;
                heard += runs[next].Samples;
                ++next;
            }
        } else {
            // Sound of other tones before this one's first is out of place.
            qsizetype stray = 0;
            while (next < runs.size() && runs[next].Tone != tone) {
                ++next;
                ++stray;
            }
            for (; next < runs.size() && runs[next].Tone == tone; ++next) {
                if (first >= 0)
                    longestBreak = qMax(longestBreak, runs[next].Start - last);
                else
                    first = runs[next].Start;
                last = runs[next].Start + runs[next].Samples;
                heard += runs[next].Samples;
            }
            if (stray)
                std::printf("  %lld stretches of another tone before %s\n", qlonglong(stray),
                            file.Name);
            ++tone;
        }
        const double silence = first >= 0 && previousEnd >= 0 ? Ms(first - previousEnd) : -1;
        const bool isWhole = first >= 0 && Ms(heard) >= file.Tone.Ms - 20 && Ms(longestBreak) <= 20;
        if (file.Tone.Hz > 0) {
            ++toned;
            whole += isWhole;
            worstSilence = qMax(worstSilence, silence);
        }
        std::printf("%-30s silence before %7.1f ms, heard %7.1f of %d ms, longest break %6.1f ms%s\n",
                    file.What, silence, Ms(heard), file.Tone.Ms, Ms(longestBreak),
                    file.Tone.Hz == 0 ? "" : isWhole ? ", whole" : ", NOT WHOLE");
        if (last >= 0)
            previousEnd = last;
    }
    std::printf("whole: %d of %d tones; longest silence before a tone: %.1f ms\n", whole, toned,
                worstSilence);
    return 0;
}

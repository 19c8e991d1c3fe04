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

// What a file is and how to make it; Hz 0: the MIDI song, whose sound is
// that of an organ, told by its place between the tones.
struct TFile {
    const char* Name;
    const char* What;
    TToneWave Tone;
    QStringList Lame; // options of lame, for an MP3
};

QByteArray MidiSong(int ms) {
    // 500 ms a quarter; an organ (program 17) holding A4 for ms.
    const quint32 ticks = quint32(ms) * 480 / 500;
    const QList<TMidiEvent> events = {
        {0, Tempo(500000)},
        {0, QByteArray("\xC0\x10", 2)},
        {0, Note(69)},
        {ticks, NoteOff(69)},
        {0, EndOfTrack()},
    };
    return Smf(0, 480, {Track(events)});
}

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
    const QList<TFile> files = {
        {"a.wav", "WAV 44.1 kHz stereo 16-bit", {44100, 2, 16, ms, 300}, {}},
        {"b.wav", "WAV 16 kHz mono 16-bit", {16000, 1, 16, ms, 420}, {}},
        {"c.wav", "WAV 22.05 kHz mono 8-bit", {22050, 1, 8, ms, 560}, {}},
        {"d.wav", "WAV 48 kHz stereo 24-bit", {48000, 2, 24, ms, 700}, {}},
        {"e.wav", "WAV 96 kHz stereo 24-bit", {96000, 2, 24, ms, 850}, {}},
        {"f.mid", "MIDI", {0, 0, 0, ms, 0}, {}},
        {"g.wav", "WAV 44.1 kHz stereo float", {44100, 2, 32, ms, 1000}, {}},
        {"h.mp3", "MP3 48 kHz stereo CBR 192", {48000, 2, 16, ms, 1200},
         {QStringLiteral("-b"), QStringLiteral("192")}},
        {"i.mp3", "MP3 44.1 kHz stereo VBR", {44100, 2, 16, ms, 1450}, {QStringLiteral("-V2")}},
        {"j.wav", "WAV 44.1 kHz mono 16-bit", {44100, 1, 16, ms, 1750}, {}},
        {"k.wav", "WAV 96 kHz mono float", {96000, 1, 32, ms, 2100}, {}},
    };
    QList<QByteArray> paths;
    QList<double> tones;
    for (const TFile& file : files) {
        paths << QFile::encodeName(dir.path()) + "/" + file.Name;
        if (file.Tone.Hz > 0)
            tones << file.Tone.Hz;
        bool written = false;
        if (file.Tone.Hz == 0)
            written = WriteFile(paths.last(), MidiSong(ms));
        else if (file.Lame.isEmpty())
            written = WriteFile(paths.last(), ToneWaveBytes(file.Tone));
        else
            written = WriteFile(paths.last() + ".wav", ToneWaveBytes(file.Tone)) &&
                      Lame(file.Lame, paths.last() + ".wav", paths.last());
        if (!written) {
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
    for (int i = 0; i < files.size(); ++i) {
        const TFile& file = files[i];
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

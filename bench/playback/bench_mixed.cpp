// A folder of mixed formats played in turn as the program's Default mode
// does (at the natural end: close, open the next, play, ready the one
// after), into a sound server's null sink whose monitor is recorded. Every
// file holds a tone of its own (a MIDI song an ocarina's note, an ADPCM
// file a tone encoded by sox), so the recording shows, per change of track,
// the silence between two tracks and whether each track sounded whole
// (every 20 ms of it heard). The changes to and from MIDI songs (also from
// one to the next) and to and from an ADPCM file are among them.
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

// What a file is and how to make it: a tone as a wave file, or with Lame's
// options as an MP3, or with Sox's encoding (from a 16-bit file of the tone)
// as a compressed wave file; Midi: a MIDI song of one note (Tone.Hz its
// pitch, Midi its key).
struct TFile {
    const char* Name;
    const char* What;
    TToneWave Tone;
    QStringList Lame = {};
    QString SoxEncoding = {};
    quint8 Midi = 0;
};

QByteArray MidiSong(int ms, quint8 key) {
    // 500 ms a quarter; an ocarina (program 80) holding key for ms.
    const quint32 ticks = quint32(ms) * 480 / 500;
    const QList<TMidiEvent> events = {
        {0, Tempo(500000)},
        {0, QByteArray("\xC0\x4F", 2)},
        {0, Note(key)},
        {ticks, NoteOff(key)},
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
        {"a.wav", "WAV 44.1 kHz stereo 16-bit", {44100, 2, 16, ms, 300}},
        {"f.mid", "MIDI", {44100, 2, 16, ms, 220}, {}, {}, 57},
        {"f2.mid", "MIDI", {44100, 2, 16, ms, 1397}, {}, {}, 89},
        {"b.wav", "WAV 16 kHz mono 16-bit", {16000, 1, 16, ms, 420}},
        {"c.wav", "WAV 22.05 kHz mono 8-bit", {22050, 1, 8, ms, 560}},
        {"d.wav", "WAV 48 kHz stereo 24-bit", {48000, 2, 24, ms, 700}},
        {"e.wav", "WAV 96 kHz stereo 24-bit", {96000, 2, 24, ms, 850}},
        {"g.wav", "WAV 44.1 kHz stereo float", {44100, 2, 32, ms, 1000}},
        {"h.mp3", "MP3 48 kHz stereo CBR 192", {48000, 2, 16, ms, 1200},
         {QStringLiteral("-b"), QStringLiteral("192")}},
        {"h2.mid", "MIDI", {44100, 2, 16, ms, 110}, {}, {}, 45},
        {"i.mp3", "MP3 44.1 kHz stereo VBR", {44100, 2, 16, ms, 1650}, {QStringLiteral("-V2")}},
        {"j.wav", "WAV 44.1 kHz mono 16-bit", {44100, 1, 16, ms, 1900}},
        {"l.wav", "WAV IMA ADPCM 22.05 kHz mono", {22050, 1, 16, ms, 2300}, {},
         QStringLiteral("ima-adpcm")},
        {"k.wav", "WAV 96 kHz mono float", {96000, 1, 32, ms, 3000}},
    };
    QList<QByteArray> paths;
    QList<double> tones;
    for (const TFile& file : files) {
        paths << QFile::encodeName(dir.path()) + "/" + file.Name;
        tones << file.Tone.Hz;
        bool written = false;
        const QByteArray source = paths.last() + ".src.wav";
        if (file.Midi)
            written = WriteFile(paths.last(), MidiSong(ms, file.Midi));
        else if (!file.Lame.isEmpty())
            written = WriteFile(source, ToneWaveBytes(file.Tone)) &&
                      Lame(file.Lame, source, paths.last());
        else if (!file.SoxEncoding.isEmpty())
            written = WriteFile(source, ToneWaveBytes(file.Tone)) &&
                      Sox({QFile::decodeName(source), QStringLiteral("-e"), file.SoxEncoding,
                           QFile::decodeName(paths.last())});
        else
            written = WriteFile(paths.last(), ToneWaveBytes(file.Tone));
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

    // Each tone's runs, in the order of the files.
    const QList<TToneRun> runs = ToneRuns(raw, TSoundServer::Rate, tones);
    if (qEnvironmentVariableIsSet("SONELLO_BENCH_RUNS"))
        for (const TToneRun& run : runs)
            std::printf("  run: %s %.1f ms at %.1f ms\n", files[run.Tone].Name, Ms(run.Samples),
                        Ms(run.Start));
    // Where each file begins: the first run of its tone, 30 ms or longer,
    // after the beginning of the file before (a block of a note's attack or
    // vibrato may be taken for another tone). A file ends with the last run
    // of its own tone before the next one begins; sound in between is the
    // file's, and the longest silence from its end to the next beginning is
    // the silence at that change.
    QList<qsizetype> begins;
    for (int tone = 0, from = 0; tone < files.size(); ++tone) {
        qsizetype at = from;
        while (at < runs.size() && (runs[at].Tone != tone || Ms(runs[at].Samples) < 30))
            ++at;
        if (at == runs.size())
            break;
        begins << at;
        from = int(at) + 1;
    }
    double silence = -1;
    int whole = 0;
    double worstSilence = 0;
    for (int i = 0; i < files.size(); ++i) {
        const TFile& file = files[i];
        if (i >= begins.size()) {
            std::printf("%-30s never heard\n", file.What);
            continue;
        }
        const qsizetype next = i + 1 < begins.size() ? begins[i + 1] : runs.size();
        qsizetype own = begins[i];
        for (qsizetype k = own; k < next; ++k)
            if (runs[k].Tone == i)
                own = k;
        qint64 last = runs[begins[i]].Start, heard = 0, longestBreak = 0;
        for (qsizetype k = begins[i]; k <= own; ++k) {
            longestBreak = qMax(longestBreak, runs[k].Start - last);
            last = runs[k].Start + runs[k].Samples;
            heard += runs[k].Samples;
        }
        const bool isWhole = Ms(heard) >= file.Tone.Ms - 20 && Ms(longestBreak) <= 20;
        whole += isWhole;
        worstSilence = qMax(worstSilence, silence);
        std::printf("%-30s silence before %7.1f ms, heard %7.1f of %d ms, longest break %6.1f ms%s\n",
                    file.What, silence, Ms(heard), file.Tone.Ms, Ms(longestBreak),
                    isWhole ? ", whole" : ", NOT WHOLE");
        qint64 gap = 0;
        for (qsizetype k = own + 1; k < runs.size() && k <= next; ++k) {
            gap = qMax(gap, runs[k].Start - last);
            last = runs[k].Start + runs[k].Samples;
        }
        silence = Ms(gap);
    }
    const int toned = int(files.size());
    std::printf("whole: %d of %d tones; longest silence before a tone: %.1f ms\n", whole, toned,
                worstSilence);
    return 0;
}

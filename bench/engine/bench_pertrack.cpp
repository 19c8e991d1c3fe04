// What a long session leaves behind per track: 500 rounds of mixed opens
// and closes (a short file played to its end, a longer one closed while
// playing, a damaged file, a missing one, a short and a longer MIDI song,
// an Open given up on a worker too slow for it), each with the file after
// it readied to follow (as the window does) and followed by a length probe
// that needs a player of its own. Prints resident memory, open descriptors
// and threads after every 100 rounds.
//
// Usage: bench_engine_pertrack [ROUNDS=500]

#include "Exceptions.h"
#include "MediaErrors.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "PipelineWorker.h"
#include "PlaybackPipeline.h"
#include "ProcessCounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <iterator>

using namespace Fixtures;

namespace {

void Report(int round) {
    TPipelineWorker::WaitForLingering(DeadlineIn(5000));
    const TProcessCounts now = TProcessCounts::Now();
    std::printf("%6d %10.1f %8d %8d\n", round, now.RssMb, now.Descriptors, now.Threads);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    InitGStreamer();
    TWave wave;
    wave.Frames = 44100 * 3 / 100;
    WriteFile(base + "/short.wav", WaveBytes(wave));
    wave.Frames = 44100 * 5;
    WriteFile(base + "/long.wav", WaveBytes(wave));
    WriteFile(base + "/damaged.ogg", QByteArray("OggS") + QByteArray(4000, '\x01'));
    const QByteArray flac = base + "/tone.flac";
    RunToEnd(gst_parse_launch(("audiotestsrc num-buffers=10 samplesperbuffer=4410 ! "
                               "audio/x-raw,rate=44100,channels=1 ! flacenc ! filesink location=" +
                               flac)
                                  .constData(),
                              nullptr));
    const auto song = [](int ms) {
        return Smf(0, 480,
                   {Track({{0, Tempo(500000)},
                           {0, Note(60)},
                           {quint32(ms * 480 / 500), NoteOff(60)},
                           {0, EndOfTrack()}})});
    };
    WriteFile(base + "/short.mid", song(30));
    WriteFile(base + "/long.mid", song(5000));
    LoadMidiSynth();
    const char* const files[] = {"short.wav", "long.wav", "damaged.ogg",
                                 "missing.wav", "short.mid", "long.mid"};
    constexpr int Kinds = int(std::size(files));

    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    std::printf("%6s %10s %8s %8s\n", "round", "RSS MB", "fds", "threads");
    for (int i = 0; i <= rounds; ++i) {
        if (i % 100 == 0)
            Report(i);
        if (i == rounds)
            break;
        player.FileName = base + "/" + files[i % Kinds];
        TPipelineWorker::DelayJobs(i % 25 == 7 ? 1200 : 0); // given up
        try {
            player.Open();
            TPipelineWorker::DelayJobs(0);
            player.Play();
            player.Prepare(base + "/" + files[(i + 1) % Kinds]);
            const bool toTheEnd = i % Kinds == 0 || i % Kinds == 4;
            QElapsedTimer timer;
            timer.start();
            while (player.Mode() == mpPlaying && timer.elapsed() < (toTheEnd ? 3000 : 20))
                QThread::msleep(1);
            player.Close();
        } catch (const EMCIDeviceError&) {
            TPipelineWorker::DelayJobs(0);
        }
        ProbeMediaLength(flac);
    }
    return 0;
}

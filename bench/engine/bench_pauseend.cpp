// Pauses near the end of a file that plays in a chain of files following
// each other in one output stream, the way the window's poll goes on (rewind,
// close, open the next, play, ready the one after), rests and plays on: how
// long after that Play the end is reported, against what was left of the
// file. An end more than 300 ms later than that was taken by the guard
// against a sink clock that never ends. Through a null sink of its own
// (PipeWire with SONELLO_TEST_SOUND_SERVER=pipewire), optionally beside busy
// loops of its own; pin it to two cores to load them:
//
//   SONELLO_TEST_SOUND_SERVER=pipewire taskset -c 0,1
//       build/bench/engine/bench_engine_pauseend [ROUNDS=160] [BUSY_LOOPS=4]
#include "MediaPlayer.h"
#include "engine/MediaFixture.h"
#include "sound/SoundServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

using namespace Fixtures;

namespace {

bool Ended(const TMediaPlayer& player) {
    return player.Mode() == mpStopped && player.Position() == player.Length();
}

// Polls as the window does (every millisecond) until the end, timeoutMs at
// most; false when it never came.
bool WaitForEnd(const TMediaPlayer& player, int timeoutMs) {
    for (const QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired(); QThread::msleep(1))
        if (Ended(player))
            return true;
    return Ended(player);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 160;
    const int loops = argc > 2 ? std::max(0, atoi(argv[2])) : 4;

    QTemporaryDir dir;
    TSoundServer server(TSoundServer::FromEnvironment(), dir.path() + QStringLiteral("/server"));
    if (!server.ServeThisProcess())
        return 1;

    // The soak's lengths, in its format (stereo at 44.1 kHz).
    QByteArrayList files;
    for (const int ms : {1000, 600, 1300, 800}) {
        TWave wave;
        wave.Frames = qint64(wave.Rate) * ms / 1000;
        files << QFile::encodeName(dir.path()) + "/t" + QByteArray::number(ms) + ".wav";
        if (!WriteFile(files.last(), WaveBytes(wave)))
            return 1;
    }
    // Where a paused round pauses, in ms before its end.
    const int beforeEnd[] = {270, 185, 124, 35, 160, 75};

    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < loops; ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    }
    std::printf("server: %s, %d rounds, %d busy loops\n", qPrintable(TSoundServer::Name(server.Kind)),
                rounds, loops);

    int paused = 0, late = 0, lost = 0;
    int latest = std::numeric_limits<int>::min();
    TMediaPlayer player;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray& file = files[round % files.size()];
        player.FileName = file;
        player.Open();
        player.Play();
        player.Prepare(files[(round + 1) % files.size()]);
        // The 1 s and the 1.3 s file are paused, once they follow in the
        // stream.
        if (round % 2 == 0 && round > 0) {
            const int at = player.Length() - beforeEnd[(round / 2) % std::size(beforeEnd)];
            for (const QDeadlineTimer deadline(5000); !deadline.hasExpired() && player.Position() < at;)
                QThread::msleep(1);
            const int pausedAt = player.Position();
            player.PauseOnly();
            QThread::msleep(300);
            player.Play();
            // Now and then the play mode changes meanwhile: another file
            // is readied, and the one already in the stream withdrawn.
            const bool changed = (round / 2) % 3 == 2;
            player.Prepare(files[(round + (changed ? 2 : 1)) % files.size()]);
            QElapsedTimer sincePlay;
            sincePlay.start();
            const bool ended = WaitForEnd(player, 6000);
            const int overMs = int(sincePlay.elapsed()) - (player.Length() - pausedAt);
            ++paused;
            latest = std::max(latest, overMs);
            if (!ended)
                ++lost;
            else if (overMs > 300)
                ++late;
            if (!ended || overMs > 300)
                std::printf("round %d (%s%s): paused at %d ms, the end %s%d ms after the rest of the file\n",
                            round, file.mid(file.lastIndexOf('/') + 1).constData(),
                            changed ? ", another file readied" : "", pausedAt,
                            ended ? "" : "not within 6 s, ", overMs);
        } else if (!WaitForEnd(player, 6000)) {
            ++lost;
        }
        player.SetPosition(0);
        player.Close();
    }
    for (auto& loop : busy) {
        loop->kill();
        loop->waitForFinished(5000);
    }
    std::printf("paused rounds %d: ends over 300 ms late %d, the latest %d ms after the rest of the file; "
                "ends not within 6 s %d\n",
                paused, late, paused ? latest : 0, lost);
    return late || lost ? 1 : 0;
}

#pragma once
// Waiting on a player the way the program's 1 ms poll does, always with an
// upper bound: a test never sleeps a fixed time and hopes that a file is
// still playing, and a natural end that does not come fails.

#include "MediaPlayer.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <functional>

namespace Fixtures {

// How much later than its sound a natural end may be seen: the delays of
// a loaded machine and of a sanitizer build. Well below the time after which
// a pipeline that stopped moving is taken as ended, so a lost end fails.
constexpr int LateEndMs = 1000;

// Polls condition every millisecond until it holds (true) or timeoutMs
// has passed (false).
inline bool PollUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QThread::msleep(1);
    }
    return true;
}

// Polls while the player plays, until sincePlay reads soundEndMs +
// LateEndMs at most. Empty when by then it has ended and rests at the
// file's end; what went wrong otherwise.
inline QString EndsInTime(const TMediaPlayer& player, const QElapsedTimer& sincePlay,
                          qint64 soundEndMs) {
    const qint64 bound = soundEndMs + LateEndMs;
    PollUntil([&] { return player.Mode() != mpPlaying; },
              int(qMax<qint64>(0, bound - sincePlay.elapsed())));
    const qint64 endedMs = sincePlay.elapsed();
    if (player.Mode() == mpPlaying)
        return QStringLiteral("still playing %1 ms after Play; the sound ended at %2 ms")
            .arg(endedMs)
            .arg(soundEndMs);
    if (player.Mode() != mpStopped || player.Position() != player.Length())
        return QStringLiteral("ended in mode %1 at %2 of %3")
            .arg(int(player.Mode()))
            .arg(player.Position())
            .arg(player.Length());
    if (endedMs > bound)
        return QStringLiteral("ended %1 ms after Play; the sound ended at %2 ms")
            .arg(endedMs)
            .arg(soundEndMs);
    return QString();
}

} // namespace Fixtures

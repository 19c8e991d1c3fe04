#pragma once
// What the tests of calls into file systems wait for: a call given up at its
// deadline comes back within WithinDeadlineMs, and in the end no call is left
// stuck.

#include "FileSystemCall.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

// Well inside "about a second" even on a loaded machine, well below forever.
constexpr qint64 WithinDeadlineMs = TFileSystemCalls::DeadlineMs + 1500;

// Waits, at most 10 s, until no call is stuck any more.
inline bool NoneStuck() {
    QElapsedTimer clock;
    clock.start();
    while (TFileSystemCalls::StuckCount() > 0 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TFileSystemCalls::StuckCount() == 0;
}

#pragma once
// Files whose samples carry their own index (16-bit, wrapping), found again
// in a recording of raw 16-bit samples.

#include <QByteArray>
#include <QList>

// A run of consecutive stamps heard without a break: from First to Last,
// Samples long, starting at sample Start of the recording.
struct TStampRun {
    int First = 0;
    int Last = 0;
    qint64 Start = 0;
    qint64 Samples = 0;
};

// The runs in raw 16-bit little-endian samples. Silence (0) ends a run; a
// stamp of 0 is silent too, so a file stamped from 0 begins its run at 1.
// A single 0 between -1 and 1 is a stamp that wrapped, not silence: a file
// longer than 65535 samples is one run.
QList<TStampRun> StampRuns(const QByteArray& raw);

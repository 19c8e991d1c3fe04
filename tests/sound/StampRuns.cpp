/*
 * Goes through the samples once, and from each sample and the two before it decides whether the
 * last run grows or a new one begins.
 */
#include "StampRuns.h"

#include <QtEndian>

QList<TStampRun> StampRuns(const QByteArray& raw) {
    QList<TStampRun> runs;
    qint16 previous = 0;
    qint16 beforePrevious = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const qint16 s = qFromLittleEndian<qint16>(raw.constData() + i);
        // The cast wraps: 32767 is followed by -32768 in the same run.
        if (s != 0 && previous != 0 && s == qint16(previous + 1)) {
            runs.last().Last = s;
            ++runs.last().Samples;
        } else if (s == 1 && previous == 0 && beforePrevious == -1) {
            // The stamp 0 inside a file of more than 65535 samples.
            runs.last().Last = s;
            // Counts the 0 passed over just before as well as this 1.
            runs.last().Samples += 2;
        } else if (s != 0) {
            runs.append({s, s, i / 2, 1});
        }
        beforePrevious = previous;
        previous = s;
    }
    return runs;
}

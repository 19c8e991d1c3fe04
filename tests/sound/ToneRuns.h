#pragma once
// Files of one steady tone each, in any wave format, and the tones found
// again in a recording of raw 16-bit mono samples: what sounded, for how
// long, and the silence between.

#include <QByteArray>
#include <QList>

// A sine of Hz for Ms, at a quarter of full scale, as a WAVE file: Bits 8,
// 16 or 24 (integer PCM) or 32 (float), Channels 1 or 2 (both the same).
struct TToneWave {
    int Rate = 44100;
    int Channels = 2;
    int Bits = 16;
    int Ms = 700;
    double Hz = 440;
};
QByteArray ToneWaveBytes(const TToneWave& tone);
// Tones one after the other in one file, in the format of the first.
QByteArray ToneWaveBytes(const QList<TToneWave>& tones);

// A stretch of sound in a recording at Rate: from sample Start, Samples
// long, whose tone is the nearest of the tones asked for (Tone is its index
// among them). A silence of more than 2 ms, or a change of tone, ends one.
struct TToneRun {
    int Tone = -1;
    qint64 Start = 0;
    qint64 Samples = 0;
};
QList<TToneRun> ToneRuns(const QByteArray& raw, int rate, const QList<double>& tones);

#pragma once
// Pure tones: written as wave files, and found again in a recording, which
// is followed as it grows.

#include <QByteArray>
#include <QList>

namespace Tones {

// A 16-bit mono wave file of a sine at hertz, ms long, at a third of full
// scale.
QByteArray SineWave(int hertz, int ms, int rate);

// One stretch of the recording: a tone (or silence, Hertz 0) from StartMs
// to EndMs. SoundingMs counts only the time the tone was heard, without the
// short dropouts bridged inside it.
struct TSegment {
    int Hertz = 0;
    double StartMs = 0;
    double EndMs = 0;
    double SoundingMs = 0;
};

// Follows a recording of raw 16-bit mono samples: in windows of 50 ms every
// 5 ms (44100 Hz: 2205 samples, a whole number of periods of every multiple
// of 20 Hz), the amplitude of each tone by the Goertzel filter. A window
// belongs to a tone when that tone's amplitude is the largest and above half
// the loudest tone heard so far, so a tone's edges fall where half the window
// holds it.
class TFollower {
public:
    TFollower(int rate, const QList<int>& hertz);

    // The recording's next bytes, in any pieces.
    void Feed(const QByteArray& bytes);
    double HeardMs() const;
    // The stretches so far; silences shorter than bridgeMs inside one tone
    // belong to it, tones shorter than 20 ms count as silence.
    QList<TSegment> Segments(double bridgeMs = 60) const;

private:
    double WindowAmplitude(qsizetype start, double coefficient) const;

    int FRate;
    QList<int> FHertz;
    QList<double> FCoefficients;
    int FWindow;
    int FHop;
    QByteArray FPartial;             // an odd byte waiting for its pair
    QList<qint16> FSamples;          // from FFirst on
    qsizetype FFirst = 0;            // the index of FSamples[0] in the recording
    qsizetype FNextWindow = 0;       // the index of the next window's first sample
    QList<QList<float>> FAmplitudes; // per window, per tone
    float FLoudest = 0;
};

} // namespace Tones

/*
 * Builds sine wave files in memory and locates chosen tones in a stream of raw samples. Feed joins
 * bytes into samples, measures each window that is complete through WindowAmplitude, and keeps
 * just the amplitudes. Segments classifies those amplitudes afresh on each call, so it can run
 * between feeds and with different bridge lengths. FLoudest only grows, so a later loud tone can
 * turn windows that counted as a quiet tone into silence.
 */
#include "Tones.h"

#include <QtEndian>

#include <cmath>
#include <numbers>

namespace Tones {

QByteArray SineWave(int hertz, int ms, int rate) {
    // Widened before multiplying: 44100 * 60000 for one minute already exceeds a 32-bit int.
    const qint64 frames = qint64(rate) * ms / 1000;
    const quint32 dataBytes = quint32(frames * 2);
    QByteArray bytes(44 + qsizetype(dataBytes), '\0');
    char* p = bytes.data();
    auto put32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto put16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    memcpy(p, "RIFF", 4), p += 4;
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 gives 36.
    put32(36 + dataBytes);
    memcpy(p, "WAVEfmt ", 8), p += 8;
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(quint32(rate));
    put32(quint32(rate) * 2);
    put16(2);
    put16(16);
    memcpy(p, "data", 4), p += 4;
    put32(dataBytes);
    const double step = 2 * std::numbers::pi * hertz / rate;
    for (qint64 i = 0; i < frames; ++i)
        put16(quint16(qint16(std::lround(32767.0 / 3 * std::sin(step * double(i))))));
    return bytes;
}

// The rate must be at least 200, or FHop is 0 and Feed's loop cannot advance. At 44100 the hop
// truncates to 220 samples, about 4.99 ms, so times are computed from FHop.
TFollower::TFollower(int rate, const QList<int>& hertz)
    : FRate(rate), FHertz(hertz), FWindow(rate / 20), FHop(rate / 200) {
    for (int h : hertz)
        FCoefficients.append(2 * std::cos(2 * std::numbers::pi * h / rate));
}

// The Goertzel filter over one window: the amplitude of the sine at the
// filter's frequency.
double TFollower::WindowAmplitude(qsizetype start, double coefficient) const {
    double s1 = 0;
    double s2 = 0;
    // start counts from the beginning of the recording, while FSamples has lost its first FFirst
    // samples.
    const qint16* x = FSamples.constData() + (start - FFirst);
    for (int n = 0; n < FWindow; ++n) {
        const double s0 = x[n] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Rounding can push a power near zero below it, hence the clamp before the root.
    return 2 * std::sqrt(qMax(0.0, power)) / FWindow;
}

void TFollower::Feed(const QByteArray& bytes) {
    FPartial += bytes;
    const qsizetype count = FPartial.size() / 2;
    for (qsizetype i = 0; i < count; ++i)
        FSamples.append(qFromLittleEndian<qint16>(FPartial.constData() + 2 * i));
    FPartial.remove(0, count * 2);
    while (FNextWindow + FWindow <= FFirst + FSamples.size()) {
        QList<float> amplitudes;
        for (double c : FCoefficients) {
            amplitudes.append(float(WindowAmplitude(FNextWindow, c)));
            FLoudest = qMax(FLoudest, amplitudes.last());
        }
        FAmplitudes.append(amplitudes);
        FNextWindow += FHop;
    }
    // Only the samples of windows still to come are kept.
    FSamples.remove(0, FNextWindow - FFirst);
    // The overlap stays: after one window at 44100, 1985 of its 2205 samples serve the next.
    FFirst = FNextWindow;
}

double TFollower::HeardMs() const {
    return double(FAmplitudes.size()) * FHop * 1000 / FRate;
}

QList<TSegment> TFollower::Segments(double bridgeMs) const {
    // Below this nothing counts as a tone, however quiet the recording.
    constexpr float Floor = 300;
    const float threshold = qMax(Floor, FLoudest / 2);
    const double hopMs = double(FHop) * 1000 / FRate;
    const double halfWindowMs = double(FWindow) * 500 / FRate;

    struct TRun {
        int Hertz;
        qsizetype First;
        qsizetype Count;
        qsizetype Heard; // windows of the tone itself
    };
    QList<TRun> runs;
    auto add = [&runs](int hertz, qsizetype first, qsizetype count, qsizetype heard) {
        if (!runs.isEmpty() && runs.last().Hertz == hertz) {
            runs.last().Count += count;
            runs.last().Heard += heard;
        } else {
            runs.append({hertz, first, count, heard});
        }
    };
    // Equality with the threshold is silence, and of equal amplitudes the earlier tone in FHertz
    // wins.
    for (qsizetype w = 0; w < FAmplitudes.size(); ++w) {
        int hertz = 0;
        float best = threshold;
        for (qsizetype t = 0; t < FHertz.size(); ++t)
            if (FAmplitudes[w][t] > best) {
                best = FAmplitudes[w][t];
                hertz = FHertz[t];
            }
        add(hertz, w, 1, hertz ? 1 : 0);
    }

    // Tones of a few windows are edges or noise.
    QList<TRun> cleaned;
    // At 44100 this is ceil(20 / 4.99) = 5 windows.
    const qsizetype shortest = qsizetype(std::ceil(20 / hopMs));
    for (TRun run : runs) {
        if (run.Hertz && run.Count < shortest)
            run = {0, run.First, run.Count, 0};
        if (!cleaned.isEmpty() && cleaned.last().Hertz == run.Hertz) {
            cleaned.last().Count += run.Count;
            cleaned.last().Heard += run.Heard;
        } else {
            cleaned.append(run);
        }
    }

    // Short silences inside one tone are dropouts of the sound, not gaps.
    QList<TRun> bridged;
    // Silence at either end is never bridged. With 60 ms at 44100, 12 silent windows (59.9 ms) are
    // bridged, 13 are not.
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const TRun& run = cleaned[i];
        if (run.Hertz == 0 && !bridged.isEmpty() && i + 1 < cleaned.size() &&
            cleaned[i + 1].Hertz == bridged.last().Hertz && double(run.Count) * hopMs < bridgeMs) {
            bridged.last().Count += run.Count + cleaned[i + 1].Count;
            bridged.last().Heard += cleaned[i + 1].Heard;
            ++i;
            continue;
        }
        bridged.append(run);
    }

    QList<TSegment> segments;
    for (const TRun& run : bridged) {
        TSegment s;
        s.Hertz = run.Hertz;
        // A window stands for one hop around its centre, so window 0 starts at about 22.5 ms and
        // each segment ends where the next begins.
        s.StartMs = double(run.First) * hopMs + halfWindowMs - hopMs / 2;
        s.EndMs = s.StartMs + double(run.Count) * hopMs;
        s.SoundingMs = double(run.Heard) * hopMs;
        segments.append(s);
    }
    return segments;
}

} // namespace Tones

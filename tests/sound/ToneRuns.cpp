/*
 * Renders sine tones into the bytes of a WAVE file and finds such tones again in a 16-bit
 * recording. On the way out, ToneWaveBytes computes each frame, Append encodes it at the wanted
 * depth and LE writes the header fields. On the way back, ToneRuns makes two passes: loudness cuts
 * the recording into stretches, then zero crossings name the tone of each block. The two
 * directions share only the constants, so Amplitude must stay well above QuietBelow.
 */
#include "ToneRuns.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Amplitude = 0.25;
// Below this a sample is quiet; a sine at Amplitude is quiet only for a few
// samples around each zero crossing.
constexpr int QuietBelow = 800;
constexpr int GapMs = 2;
// Tones are told apart by their zero crossings in blocks of this many ms.
constexpr int BlockMs = 10;

// 8-bit WAVE samples are unsigned around 128, so 0.25 becomes 32 + 128 = 160; the wider integer
// formats are signed around 0.
void Append(QByteArray& out, double value, int bits) {
    value = std::clamp(value, -1.0, 1.0);
    switch (bits) {
    case 8:
        out.append(char(quint8(std::lround(value * 127) + 128)));
        break;
    case 16: {
        const qint16 v = qint16(std::lround(value * 32767));
        out.append(reinterpret_cast<const char*>(&v), 2);
        break;
    }
    case 24: {
        const qint32 v = qint32(std::lround(value * 8388607));
        out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
        break;
    }
    default: {
        const float v = float(value);
        out.append(reinterpret_cast<const char*>(&v), 4);
        break;
    }
    }
}

QByteArray LE(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

} // namespace

QByteArray ToneWaveBytes(const TToneWave& tone) {
    return ToneWaveBytes(QList<TToneWave>{tone});
}

QByteArray ToneWaveBytes(const QList<TToneWave>& tones) {
    // The first tone sets rate, channels and depth for the whole file, so the list must not be
    // empty; later parts give only Ms and Hz.
    const TToneWave& tone = tones.first();
    QByteArray data;
    for (const TToneWave& part : tones) {
        const qint64 frames = qint64(tone.Rate) * part.Ms / 1000;
        for (qint64 i = 0; i < frames; ++i) {
            const double value = Amplitude * std::sin(2 * M_PI * part.Hz * double(i) / tone.Rate);
            for (int c = 0; c < tone.Channels; ++c)
                Append(data, value, tone.Bits);
        }
    }
    const int blockAlign = tone.Channels * tone.Bits / 8;
    // Format tag 3 means IEEE float, 1 integer PCM.
    const QByteArray fmt = LE(tone.Bits == 32 ? 3 : 1, 2) + LE(quint32(tone.Channels), 2) +
                           LE(quint32(tone.Rate), 4) + LE(quint32(tone.Rate * blockAlign), 4) +
                           LE(quint32(blockAlign), 2) + LE(quint32(tone.Bits), 2);
    QByteArray body = "WAVEfmt " + LE(quint32(fmt.size()), 4) + fmt + "data" +
                      LE(quint32(data.size()), 4) + data;
    // RIFF chunks are padded to an even length: the pad byte counts in the RIFF size but not in
    // the data chunk's own size.
    if (data.size() % 2)
        body.append('\0');
    return "RIFF" + LE(quint32(body.size()), 4) + body;
}

QList<TToneRun> ToneRuns(const QByteArray& raw, int rate, const QList<double>& tones) {
    const qint64 count = raw.size() / 2;
    const auto at = [&](qint64 i) { return qFromLittleEndian<qint16>(raw.constData() + 2 * i); };
    // Stretches of sound at sample level: quiet spans up to GapMs belong to
    // the sound around them.
    struct TSpan {
        qint64 Start, End;
    };
    QList<TSpan> spans;
    const qint64 gap = qint64(rate) * GapMs / 1000;
    qint64 lastLoud = -1;
    for (qint64 i = 0; i < count; ++i) {
        if (std::abs(int(at(i))) < QuietBelow)
            continue;
        // At 44100 Hz gap is 88, so a loud sample 88 after the last one continues the stretch and
        // one 89 after it opens a new one.
        if (spans.isEmpty() || i - lastLoud > gap)
            spans.append({i, i + 1});
        spans.last().End = i + 1;
        lastLoud = i;
    }
    // Each stretch split where its tone changes, block by block.
    const auto nearest = [&](double hz) {
        int best = 0;
        // On a tie the earlier tone wins.
        for (int k = 1; k < tones.size(); ++k)
            if (std::abs(tones[k] - hz) < std::abs(tones[best] - hz))
                best = k;
        return best;
    };
    const qint64 block = qint64(rate) * BlockMs / 1000;
    QList<TToneRun> runs;
    for (const TSpan& span : spans) {
        for (qint64 from = span.Start; from < span.End; from += block) {
            const qint64 to = qMin(from + block, span.End);
            int crossings = 0;
            for (qint64 i = from + 1; i < to; ++i)
                crossings += (at(i - 1) < 0) != (at(i) < 0);
            // A sine crosses zero twice a period: 10 crossings in 441 samples at 44100 Hz give 500
            // Hz, and one crossing more or less shifts that by 50 Hz.
            const double hz = crossings * double(rate) / (2.0 * double(to - from));
            // A short block at a stretch's end says little: it goes with
            // the block before.
            const int tone = to - from < block / 2 && from > span.Start ? runs.last().Tone
                                                                        : nearest(hz);
            // A new stretch opens a run even when the tone is unchanged, which keeps the silence
            // between them visible to the caller.
            if (from == span.Start || runs.last().Tone != tone)
                runs.append({tone, from, 0});
            runs.last().Samples = to - runs.last().Start;
        }
    }
    return runs;
}

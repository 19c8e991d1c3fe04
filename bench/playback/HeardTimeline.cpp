/*
 * Turns a live recording of the default output into a row of 10 ms windows and answers when, and
 * for how long, sound or a given tone was heard. Start launches the recorder, and Read, run as
 * data arrives, cuts the samples into windows and refines the estimate of when the recording
 * began. The searches turn steady-clock times into window numbers and back by that estimate. It
 * can still move earlier with a later read, so times are best compared after Stop.
 */
#include "HeardTimeline.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr int WindowSamples = THeardTimeline::Rate * THeardTimeline::WindowMs / 1000;
constexpr double Threshold = 300; // RMS; the soak's tones have about 5600

std::int64_t NowNs() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

bool THeardTimeline::Start(int latencyMs) {
    // Connected before the process starts; waitForReadyRead emits the signal itself, so Read
    // raises FSamples in the loop below without a running event loop.
    connect(&FRecorder, &QProcess::readyReadStandardOutput, this, [this] { Read(); });
    FRecorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FRecorder.start(QStringLiteral("parecord"),
                    {QStringLiteral("--raw"), QStringLiteral("-d"),
                     QStringLiteral("@DEFAULT_MONITOR@"), QStringLiteral("--latency-msec=%1").arg(latencyMs),
                     QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                     QStringLiteral("--rate=%1").arg(Rate)});
    if (!FRecorder.waitForStarted(5000)) {
        std::fprintf(stderr, "soak: parecord does not start\n");
        return false;
    }
    // Recording once the first samples have come: on a busy machine the
    // recorder takes a second to connect, and a sound played before that
    // would seem late.
    QElapsedTimer waited;
    waited.start();
    while (FSamples == 0 && waited.elapsed() < 10000 && FRecorder.state() == QProcess::Running)
        FRecorder.waitForReadyRead(100);
    if (FSamples == 0) {
        std::fprintf(stderr, "soak: parecord records nothing\n");
        return false;
    }
    return true;
}

void THeardTimeline::Stop() {
    Read();
    FRecorder.terminate();
    if (!FRecorder.waitForFinished(3000)) {
        FRecorder.kill();
        FRecorder.waitForFinished(3000);
    }
}

void THeardTimeline::Read() {
    const QByteArray bytes = FRecorder.readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const std::int64_t arrived = NowNs();
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    FCarry.insert(FCarry.end(), samples, samples + bytes.size() / 2);
    FSamples += bytes.size() / 2;
    std::size_t used = 0;
    // Only whole windows are judged: 200 samples in FCarry give two of 80, and the other 40 wait
    // for the next read.
    for (; used + WindowSamples <= FCarry.size(); used += WindowSamples) {
        double sum = 0;
        int crossings = 0;
        for (int i = 0; i < WindowSamples; ++i) {
            sum += double(FCarry[used + i]) * FCarry[used + i];
            // A change of sign between neighbours is one crossing, with zero taken as positive;
            // one that falls between two windows is not counted.
            crossings += i > 0 && (FCarry[used + i - 1] < 0) != (FCarry[used + i] < 0);
        }
        FSound.push_back(std::sqrt(sum / WindowSamples) > Threshold);
        FCrossings.push_back(std::uint8_t(std::min(crossings, 255)));
    }
    FCarry.erase(FCarry.begin(), FCarry.begin() + std::ptrdiff_t(used));
    // Arrival less the playing time of all samples so far: 8000 samples at 5 s put the start at 4
    // s. A late read only makes this larger, which is why the minimum is kept.
    const std::int64_t offset = arrived - FSamples * 1000000000LL / Rate;
    FEarliest = std::min(FEarliest, offset);
    FOffsets.push_back(offset);
}

std::int64_t THeardTimeline::WindowStart(std::int64_t index) const {
    return FEarliest + index * WindowMs * 1000000LL;
}

// The first window that starts at ns or later.
std::int64_t THeardTimeline::WindowAt(std::int64_t ns) const {
    const std::int64_t step = WindowMs * 1000000LL;
    // Rounds up: 25 ms after the start gives window 3, which begins at 30 ms. Times before the
    // start give 0, and the cap below keeps the searches inside FSound.
    const std::int64_t index = ns <= FEarliest ? 0 : (ns - FEarliest + step - 1) / step;
    return std::min<std::int64_t>(index, Windows());
}

std::int64_t THeardTimeline::FirstSound(std::int64_t fromNs, std::int64_t untilNs) const {
    for (std::int64_t i = WindowAt(fromNs), end = WindowAt(untilNs); i < end; ++i)
        if (FSound[std::size_t(i)])
            return WindowStart(i);
    return -1;
}

std::int64_t THeardTimeline::FirstSilence(std::int64_t fromNs, std::int64_t untilNs) const {
    for (std::int64_t i = WindowAt(fromNs), end = WindowAt(untilNs); i < end; ++i)
        if (!FSound[std::size_t(i)])
            return WindowStart(i);
    return -1;
}

// Walks backwards and returns the start of the following window, so the result can lie past
// untilNs: a limit of 25 ms lets in window 2, which ends at 30 ms.
std::int64_t THeardTimeline::LastSoundEnd(std::int64_t fromNs, std::int64_t untilNs) const {
    for (std::int64_t i = WindowAt(untilNs) - 1, begin = WindowAt(fromNs); i >= begin; --i)
        if (FSound[std::size_t(i)])
            return WindowStart(i + 1);
    return -1;
}

std::int64_t THeardTimeline::LastToneEnd(std::int64_t fromNs, std::int64_t untilNs,
                                        double hz) const {
    // A tone crosses zero twice a cycle: 300 Hz gives 2 * 300 * 10 / 1000 = 6, so 5 to 7 are
    // accepted.
    const double expected = 2 * hz * WindowMs / 1000;
    for (std::int64_t i = WindowAt(untilNs) - 1, begin = WindowAt(fromNs); i >= begin; --i)
        if (FSound[std::size_t(i)] && std::abs(FCrossings[std::size_t(i)] - expected) <= 1)
            return WindowStart(i + 1);
    return -1;
}

std::int64_t THeardTimeline::FirstTone(std::int64_t fromNs, std::int64_t untilNs,
                                      double hz) const {
    const double expected = 2 * hz * WindowMs / 1000;
    for (std::int64_t i = WindowAt(fromNs), end = WindowAt(untilNs); i < end; ++i)
        if (FSound[std::size_t(i)] && std::abs(FCrossings[std::size_t(i)] - expected) <= 1)
            return WindowStart(i);
    return -1;
}

std::pair<std::int64_t, std::int64_t> THeardTimeline::ToneHeard(std::int64_t fromNs,
                                                                std::int64_t untilNs,
                                                                double hz) const {
    const double expected = 2 * hz * WindowMs / 1000;
    std::int64_t heard = 0, longestBreak = 0, last = -1;
    for (std::int64_t i = WindowAt(fromNs), end = WindowAt(untilNs); i < end; ++i) {
        if (!FSound[std::size_t(i)] || std::abs(FCrossings[std::size_t(i)] - expected) > 1)
            continue;
        ++heard;
        // Matches in windows 4 and 8 leave 3 between them, a break of 30 ms.
        if (last >= 0)
            longestBreak = std::max(longestBreak, i - last - 1);
        last = i;
    }
    const std::int64_t step = WindowMs * 1000000LL;
    return {heard * step, longestBreak * step};
}

std::pair<std::int64_t, std::int64_t> THeardTimeline::LongestSilence(std::int64_t fromNs,
                                                                     std::int64_t untilNs) const {
    std::pair<std::int64_t, std::int64_t> longest{0, 0};
    std::int64_t lastSound = -1;
    for (std::int64_t i = WindowAt(fromNs), end = WindowAt(untilNs); i < end; ++i) {
        if (!FSound[std::size_t(i)])
            continue;
        // Silence counts only once a later sound closes it, so quiet at either end of the range is
        // left out; of equal stretches the first stays.
        if (lastSound >= 0 && i - lastSound - 1 > longest.second)
            longest = {lastSound + 1, i - lastSound - 1};
        lastSound = i;
    }
    if (longest.second == 0)
        return {0, 0};
    return {WindowStart(longest.first), longest.second * WindowMs * 1000000LL};
}

std::int64_t THeardTimeline::DriftNs() const {
    if (FOffsets.size() < 2)
        return 0;
    // Two offsets or more leave neither half empty, as min_element needs. The halves go by number
    // of reads, and a positive result means the later samples came later than their count says.
    const auto half = FOffsets.begin() + std::ptrdiff_t(FOffsets.size() / 2);
    return *std::min_element(half, FOffsets.end()) - *std::min_element(FOffsets.begin(), half);
}

// The position between the pipeline's answers, against a fake clock and a
// fake output: the window's ticks (three reads every 10 ms) are played
// through a whole stretch of a file, the output's true position is answered
// whenever the estimate asks for it, and every read is held to the promises
// (monotonic, never ahead of the time since the Play, still while stalled,
// the length only once the output says so) while the asks are counted where
// they may be rare and where every tick must ask.

#include "PositionEstimate.h"

#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using TSteady = TPositionEstimate::TSteady;
constexpr qint64 Ms = 1000000;

// Times are whole microseconds; comparisons allow for that rounding.
TSteady::time_point At(double ms) {
    return TSteady::time_point{} + std::chrono::microseconds(qRound64(ms * 1000));
}
qint64 NsOf(double ms) {
    return qRound64(ms * Ms) + 1000;
}

// What the output plays: from startMs, silent for latencyMs after the Play,
// then rate times as fast as real time, standing still from stallFromMs to
// stallToMs (the owner sees the stall only stallSeenAfterMs into it), up to
// the length. aheadMs: a sink that answers that much past what was heard.
// answersUnknownUntilMs: the output cannot tell until then (-1).
struct TOutput {
    double LengthMs = 60000;
    double StartMs = 0;
    double LatencyMs = 15;
    double Rate = 1.0;
    double StallFromMs = -1;
    double StallToMs = -1;
    double StallSeenAfterMs = 150;
    double AheadMs = 0;
    double UnknownUntilMs = -1;
    double FollowerFromMs = -1; // the file that follows streams from then on

    double PlayedMs(double t) const {
        double sounding = std::max(0.0, t - LatencyMs);
        if (StallFromMs >= 0 && t > StallFromMs)
            sounding -= std::min(t, StallToMs) - StallFromMs;
        return std::min(LengthMs, StartMs + Rate * std::max(0.0, sounding) + AheadMs);
    }
    qint64 AnswerNs(double t) const { return t < UnknownUntilMs ? -1 : qint64(PlayedMs(t) * Ms); }
    bool Stalled(double t) const {
        return StallFromMs >= 0 && t >= StallFromMs + StallSeenAfterMs && t < StallToMs;
    }
    bool Follows(double t) const { return FollowerFromMs >= 0 && t >= FollowerFromMs; }
};

struct TRead {
    double T;
    qint64 Ns;
    bool Asked;
};

// Ticks every 10 ms from the Play (at 0) for durationMs, three reads each.
std::vector<TRead> Play(const TOutput& output, double durationMs) {
    TPositionEstimate estimate;
    estimate.Start(qint64(output.StartMs * Ms), qint64(output.LengthMs * Ms), At(0));
    std::vector<TRead> reads;
    for (double tick = 10; tick <= durationMs; tick += 10) {
        for (double t : {tick, tick + 0.2, tick + 0.4}) {
            const bool asked = estimate.Due(At(t), output.Follows(t), output.Stalled(t));
            if (asked)
                estimate.Answer(output.AnswerNs(t), At(t));
            reads.push_back({t, estimate.At(At(t), output.Stalled(t)), asked});
        }
    }
    return reads;
}

int AsksBetween(const std::vector<TRead>& reads, double fromMs, double toMs) {
    return int(std::count_if(reads.begin(), reads.end(), [&](const TRead& r) {
        return r.Asked && r.T >= fromMs && r.T < toMs;
    }));
}

constexpr int TicksPerSecond = 100;

} // namespace

Q_DECLARE_METATYPE(TOutput)

class TestPositionEstimate : public QObject {
    Q_OBJECT

private slots:
    void promisesHold_data();
    void promisesHold();
    void asksWhereNeeded_data();
    void asksWhereNeeded();
    void carriesOnOnlyFromAMovingOutput_data();
    void carriesOnOnlyFromAMovingOutput();
};

void TestPositionEstimate::promisesHold_data() {
    QTest::addColumn<TOutput>("output");
    QTest::addColumn<double>("durationMs");
    // How far the position may run ahead of what the output answers.
    QTest::addColumn<double>("aheadMs");

    const double s = TPositionEstimate::SparseAskMs;
    QTest::newRow("a short file played to its end") << TOutput{.LengthMs = 3000} << 3500.0 << 0.0;
    QTest::newRow("from 40 s to the end")
        << TOutput{.LengthMs = 42000, .StartMs = 40000} << 2500.0 << 0.0;
    QTest::newRow("an output that starts 1.4 s late")
        << TOutput{.LengthMs = 4000, .LatencyMs = 1400} << 6000.0 << 0.0;
    // Between answers the clock runs ahead of a slow output by what it
    // loses in one sparse ask; the answers hold it, never take it back.
    QTest::newRow("an output 10 % slow")
        << TOutput{.LengthMs = 5000, .Rate = 0.9} << 6000.0 << 0.1 * s + 1;
    QTest::newRow("an output 1 % fast") << TOutput{.LengthMs = 5000, .Rate = 1.01} << 6000.0 << 0.0;
    // Unseen for its first 150 ms, a stall lets the clock run on that far.
    QTest::newRow("a stall of 3 s")
        << TOutput{.LengthMs = 8000, .StallFromMs = 2000, .StallToMs = 5000} << 11500.0
        << 150.0 + 10;
    QTest::newRow("a stall across the last stretch")
        << TOutput{.LengthMs = 4000, .StallFromMs = 3700, .StallToMs = 4500} << 5000.0 << 0.0;
    QTest::newRow("a sink that tells where its buffer ends")
        << TOutput{.LengthMs = 3000, .LatencyMs = 0, .AheadMs = 300} << 3500.0 << 0.0;
    QTest::newRow("no answer for 300 ms")
        << TOutput{.LengthMs = 3000, .UnknownUntilMs = 300} << 3500.0 << 0.0;
    QTest::newRow("a file shorter than the last stretch")
        << TOutput{.LengthMs = 300} << 600.0 << 0.0;
}

void TestPositionEstimate::promisesHold() {
    QFETCH(TOutput, output);
    QFETCH(double, durationMs);
    QFETCH(double, aheadMs);
    const std::vector<TRead> reads = Play(output, durationMs);
    const qint64 lengthNs = qint64(output.LengthMs * Ms);
    qint64 before = qint64(output.StartMs * Ms);
    std::optional<double> endReadAt;
    for (const TRead& r : reads) {
        const QByteArray at = "at " + QByteArray::number(r.T) +
                              " ms: " + QByteArray::number(double(r.Ns) / Ms) + " ms";
        QVERIFY2(r.Ns >= before, at + " went back");
        QVERIFY2(r.Ns <= lengthNs, at + " is past the length");
        QVERIFY2(r.Ns <= NsOf(output.StartMs + r.T), at + " is ahead of real time");
        if (output.Stalled(r.T))
            QVERIFY2(r.Ns == before, at + " moved while stalled");
        const double played = output.PlayedMs(r.T);
        QVERIFY2(r.Ns <= NsOf(played + aheadMs),
                 at + " runs ahead of the output's " + QByteArray::number(played) + " ms");
        if (r.Ns == lengthNs && !endReadAt)
            endReadAt = r.T;
        before = r.Ns;
    }
    // The length is reported once the output has played it (and the time
    // since the Play allows it), within a tick, and not before.
    double playedOutAt = -1;
    for (int tenth = 0; tenth <= durationMs * 10 && playedOutAt < 0; ++tenth)
        if (output.PlayedMs(tenth / 10.0) >= output.LengthMs)
            playedOutAt = std::max(tenth / 10.0, output.LengthMs - output.StartMs);
    QVERIFY(playedOutAt >= 0);
    QVERIFY2(endReadAt.has_value(), "the length is never reported");
    QVERIFY2(*endReadAt >= playedOutAt - 0.1,
             QByteArray::number(*endReadAt) + " ms: before the end");
    QVERIFY2(*endReadAt <= playedOutAt + 10.5, QByteArray::number(*endReadAt) + " ms: late");
}

void TestPositionEstimate::asksWhereNeeded_data() {
    QTest::addColumn<TOutput>("output");
    QTest::addColumn<double>("fromMs"); // the stretch counted
    QTest::addColumn<double>("toMs");
    QTest::addColumn<int>("leastAsks");
    QTest::addColumn<int>("mostAsks");

    const int sparse = 2000 / TPositionEstimate::SparseAskMs;
    const double nearEnd = TPositionEstimate::NearEndMs;
    QTest::newRow("far from the end") << TOutput{} << 1000.0 << 3000.0 << sparse - 1 << sparse + 1;
    QTest::newRow("in the last stretch")
        << TOutput{.LengthMs = 5000} << 5000 - nearEnd + 20 << 5000.0
        << int(nearEnd - 20) * TicksPerSecond / 1000 << int(nearEnd) * TicksPerSecond / 1000;
    QTest::newRow("while the file that follows streams")
        << TOutput{.FollowerFromMs = 1000} << 1000.0 << 3000.0 << 2 * TicksPerSecond
        << 2 * TicksPerSecond;
    // Until the output sounds, the position is asked every tick; from then
    // on rarely.
    QTest::newRow("an output that starts late")
        << TOutput{.LatencyMs = 500} << 0.0 << 500.0 << 48 << 50;
    QTest::newRow("after it started late")
        << TOutput{.LatencyMs = 500} << 530.0 << 2530.0 << sparse - 1 << sparse + 1;
    // A stalled output is not asked; once it goes on, it is asked until it
    // shows itself moving.
    QTest::newRow("while stalled")
        << TOutput{.StallFromMs = 1000, .StallToMs = 3000} << 1200.0 << 3000.0 << 0 << 0;
    QTest::newRow("when a stall ends")
        << TOutput{.StallFromMs = 1000, .StallToMs = 3000} << 3000.0 << 3020.0 << 2 << 2;
    QTest::newRow("a clock that stands still")
        << TOutput{.Rate = 0} << 1000.0 << 2000.0 << TicksPerSecond << TicksPerSecond;
}

void TestPositionEstimate::asksWhereNeeded() {
    QFETCH(TOutput, output);
    QFETCH(double, fromMs);
    QFETCH(double, toMs);
    QFETCH(int, leastAsks);
    QFETCH(int, mostAsks);
    const int asks = AsksBetween(Play(output, toMs), fromMs, toMs);
    QVERIFY2(asks >= leastAsks && asks <= mostAsks, QByteArray::number(asks) + " asks, expected " +
                                                        QByteArray::number(leastAsks) + " to " +
                                                        QByteArray::number(mostAsks));
}

// A step of the owner at a time, ms: the pipeline's answer (ms, -1: it
// cannot tell), or a read, stalled or not, with the position it must give.
struct TStep {
    double T;
    enum { Answer, Read, StalledRead } Kind;
    double Ms;
};
using TSteps = QList<TStep>;
Q_DECLARE_METATYPE(TSteps)

void TestPositionEstimate::carriesOnOnlyFromAMovingOutput_data() {
    QTest::addColumn<double>("startMs"); // played from there at that time
    QTest::addColumn<TSteps>("steps");
    const auto answer = [](double t, double ms) { return TStep{t, TStep::Answer, ms}; };
    const auto read = [](double t, double ms) { return TStep{t, TStep::Read, ms}; };
    const auto stalled = [](double t, double ms) { return TStep{t, TStep::StalledRead, ms}; };
    // Two answers 5 ms apart that moved: the clock carries on from the last.
    const TSteps moving = {answer(10, 0), answer(15, 5), read(20, 10)};
    QTest::newRow("one answer is not enough") << 0.0 << TSteps{answer(10, 0), read(100, 0)};
    QTest::newRow("carried on by the clock") << 0.0 << moving + TSteps{read(100, 90)};
    QTest::newRow("an answer behind holds the position")
        << 0.0
        << moving +
               TSteps{read(100, 90), answer(100, 60), read(120, 90), read(130, 90), read(160, 120)};
    // The output opened anew answers nothing for a moment, then stands where
    // it was opened until its sound starts.
    QTest::newRow("an output opened anew")
        << 0.0 << moving + TSteps{answer(20, -1), answer(30, 12),  read(100, 12), answer(104, 12),
                                  read(150, 12),  answer(154, 13), read(200, 59)};
    QTest::newRow("a stall") << 0.0
                             << moving + TSteps{stalled(50, 10), stalled(900, 10), answer(905, 45),
                                                read(950, 45),   answer(954, 47),  read(1000, 93)};
    // Near the end only the answers move it, up to the length.
    QTest::newRow("the last stretch")
        << 59370.0 << TSteps{answer(59380, 59380), answer(59385, 59385), read(59700, 59500),
                             answer(59704, 59690), read(59800, 59690),   answer(60010, 60000),
                             read(60500, 60000)};
}

void TestPositionEstimate::carriesOnOnlyFromAMovingOutput() {
    QFETCH(double, startMs);
    QFETCH(TSteps, steps);
    TPositionEstimate estimate;
    estimate.Start(qint64(startMs * Ms), 60000 * Ms, At(startMs));
    for (const TStep& step : steps) {
        if (step.Kind == TStep::Answer) {
            estimate.Answer(step.Ms < 0 ? -1 : qint64(step.Ms * Ms), At(step.T));
            continue;
        }
        const qint64 ns = estimate.At(At(step.T), step.Kind == TStep::StalledRead);
        QVERIFY2(qAbs(ns - qint64(step.Ms * Ms)) < 1000,
                 "at " + QByteArray::number(step.T) +
                     " ms: " + QByteArray::number(double(ns) / Ms) + " ms, expected " +
                     QByteArray::number(step.Ms));
    }
}

QTEST_GUILESS_MAIN(TestPositionEstimate)
#include "test_positionestimate.moc"

// How long a sound server may go without asking for audio, learnt from the
// pieces that went into the sink: its slowest recent pace or the last
// piece, whichever is longer; a stop is no pace, a pause of the player's
// own is none either, and an old slow pace is forgotten.

#include "FlowPace.h"

#include <QList>
#include <QTest>

#include <utility>

namespace {

constexpr qint64 Ms = 1000000;

// (gap before the buffer, its duration), ms; a gap of -1: the first buffer
// since playing began.
using TFlows = QList<std::pair<double, double>>;

// n buffers of durationMs, each gapMs after the one before.
TFlows Every(int n, double gapMs, double durationMs) {
    return TFlows(n, {gapMs, durationMs});
}

// A piece of n buffers of durationMs arriving at once, gapMs after the last
// piece.
TFlows Piece(double gapMs, int n, double durationMs) {
    TFlows flows = {{gapMs, durationMs}};
    flows += Every(n - 1, 0.1, durationMs);
    return flows;
}

} // namespace

class TestFlowPace : public QObject {
    Q_OBJECT

private slots:
    void waitFollowsTheServer_data();
    void waitFollowsTheServer();
};

void TestFlowPace::waitFollowsTheServer_data() {
    QTest::addColumn<TFlows>("flows");
    QTest::addColumn<double>("waitMs");
    QTest::newRow("nothing yet") << TFlows{} << 0.0;
    QTest::newRow("a server that asks every 23 ms") << TFlows{{-1, 23}} + Every(40, 23, 23) << 23.0;
    // The first piece fills the server: it lasts that long.
    QTest::newRow("the first piece of a slow server") << Piece(-1, 6, 100) << 600.0;
    QTest::newRow("pieces of 450 ms every 450 ms, the last one begun")
        << Piece(-1, 6, 100) + Piece(450, 5, 90) + Piece(452, 1, 90) << 452.0;
    QTest::newRow("buffers of unknown length") << TFlows{{-1, -1}} + Every(3, 40, -1) << 40.0;
    // A stopped server is no pace: what it takes when it goes on is.
    QTest::newRow("a 3.5 s stop") << TFlows{{-1, 20}} + Every(10, 20, 20) + TFlows{{3500, 20}}
                                  << 20.0;
    // Pieces before and after a pause of the player do not add up, and
    // the pause is no pace.
    QTest::newRow("played again after a pause") << Piece(-1, 3, 100) + Piece(-1, 2, 100) << 200.0;
    QTest::newRow("a slow pace forgotten after many quick requests")
        << Piece(-1, 2, 20) + TFlows{{600, 20}} + Every(TFlowPace::Remembered, 20, 20) << 20.0;
}

void TestFlowPace::waitFollowsTheServer() {
    QFETCH(TFlows, flows);
    QFETCH(double, waitMs);
    TFlowPace pace;
    for (const auto& [gap, duration] : flows)
        pace.Note(gap < 0 ? -1 : qint64(gap * Ms), duration < 0 ? -1 : qint64(duration * Ms));
    QCOMPARE(pace.WaitNs(), qint64(waitMs * Ms));
}

QTEST_GUILESS_MAIN(TestFlowPace)
#include "test_flowpace.moc"

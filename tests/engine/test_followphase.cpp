// The file queued behind the current one, driven by what the streaming
// thread and the owner see, in the orders they can come in: each run starts
// with nothing queued and checks the phase after every event, and at the
// end what the phase says of the file (still named as the follower, its
// buffers dropped, some of it held by the output).

#include "FollowPhase.h"

#include <QTest>

#include <vector>

namespace {

using E = TQueueEvent;
using P = TQueuedPhase;

// Aggregate, so a row of a run can be written as {event, phase}; the flag is added only where the
// step must be refused.
struct TExpect {
    E Event;
    // For a refused event this is the phase that has to stay as it was.
    P Phase;
    // Left out, it still gets checked: the step must then be accepted, even if it changes nothing.
    bool Illegal = false;
};
using TRun = std::vector<TExpect>;

} // namespace

// Lets the data table carry a TRun in a QVariant; the macro has to stand at global scope, outside
// the namespace above.
Q_DECLARE_METATYPE(TRun)

class TestFollowPhase : public QObject {
    Q_OBJECT

private slots:
    void everyPhaseMeetsEveryEventOnce();
    void runs_data();
    void runs();
};

// No row for a pair would leave an event without an answer, two would make the answer ambiguous.
// The casts rely on both enums counting up from 0 without gaps.
void TestFollowPhase::everyPhaseMeetsEveryEventOnce() {
    for (int p = 0; p < QueuedPhaseCount; ++p)
        for (int e = 0; e < QueueEventCount; ++e)
            QVERIFY2(QueueRowsFor(TQueuedPhase(p), TQueueEvent(e)) == 1,
                     qPrintable(QStringLiteral("%1 x event %2: %3 rows")
                                    .arg(QueuedPhaseName(TQueuedPhase(p)))
                                    .arg(e)
                                    .arg(QueueRowsFor(TQueuedPhase(p), TQueueEvent(e)))));
}

void TestFollowPhase::runs_data() {
    QTest::addColumn<TRun>("run");
    QTest::addColumn<bool>("named");   // Queued() names it
    QTest::addColumn<bool>("started"); // its stream reached the sink
    QTest::addColumn<bool>("drops");   // its buffers are dropped
    QTest::addColumn<bool>("held");    // the output holds some of it

    // With nothing queued these events are accepted and ignored, not refused.
    QTest::newRow("the current file's own stream start is not the follower's")
        << TRun{{E::StreamStart, P::Empty}, {E::FirstBuffer, P::Empty}, {E::Withdraw, P::Empty}}
        << false << false << false << false;
    // Repeated stream starts and first buffers are harmless: the second of each leaves the phase
    // alone.
    QTest::newRow("queued, reaches the sink and sounds") << TRun{{E::Queue, P::Queued},
                                                                 {E::StreamStart, P::Starting},
                                                                 {E::StreamStart, P::Starting},
                                                                 {E::FirstBuffer, P::Flowing},
                                                                 {E::FirstBuffer, P::Flowing}}
                                                         << true << true << false << false;
    // The withdrawn file's stream still reaches the sink, so started is true at the end, but its
    // first buffer leads to Dropping instead of Flowing, so nothing is held.
    QTest::newRow("withdrawn before its stream reached the sink: none of it goes in")
        << TRun{{E::Queue, P::Queued},
                {E::Withdraw, P::QueuedWithdrawn},
                {E::StreamStart, P::DroppingStarting},
                {E::FirstBuffer, P::Dropping},
                {E::Withdraw, P::Dropping}}
        << false << true << true << false;
    // Ends just like the run above: until the first buffer has come, a withdrawal can still keep
    // everything out.
    QTest::newRow("withdrawn between its stream start and its first buffer")
        << TRun{{E::Queue, P::Queued},
                {E::StreamStart, P::Starting},
                {E::Withdraw, P::DroppingStarting},
                {E::FirstBuffer, P::Dropping}}
        << false << true << true << false;
    // One event later than in the run above, and held becomes true. No later buffer or stream
    // start leads out of DroppingHeld.
    QTest::newRow("withdrawn after its first buffer went in: held behind the end")
        << TRun{{E::Queue, P::Queued},
                {E::StreamStart, P::Starting},
                {E::FirstBuffer, P::Flowing},
                {E::Withdraw, P::DroppingHeld},
                {E::FirstBuffer, P::DroppingHeld},
                {E::StreamStart, P::DroppingHeld}}
        << false << true << true << true;
    // Started is false again at the end, because it speaks of the newly queued file, not of the
    // one taken.
    QTest::newRow("taken as the current file, the next one can be queued")
        << TRun{{E::Queue, P::Queued},
                {E::StreamStart, P::Starting},
                {E::FirstBuffer, P::Flowing},
                {E::Forget, P::Empty},
                {E::Queue, P::Queued}}
        << true << false << false << false;
    QTest::newRow("read anew after a withdrawal: forgotten") << TRun{{E::Queue, P::Queued},
                                                                     {E::StreamStart, P::Starting},
                                                                     {E::FirstBuffer, P::Flowing},
                                                                     {E::Withdraw, P::DroppingHeld},
                                                                     {E::Forget, P::Empty}}
                                                             << false << false << false << false;
    // A withdrawn file keeps its place, so the second Queue is refused and the phase stays.
    // Nothing has reached the sink yet, so drops is false too.
    QTest::newRow("nothing is queued over a queued file")
        << TRun{{E::Queue, P::Queued},
                {E::Withdraw, P::QueuedWithdrawn},
                {E::Queue, P::QueuedWithdrawn, true}}
        << false << false << false << false;
}

void TestFollowPhase::runs() {
    QFETCH(TRun, run);
    QFETCH(bool, named);
    QFETCH(bool, started);
    QFETCH(bool, drops);
    QFETCH(bool, held);
    TQueuedPhase phase = TQueuedPhase::Empty;
    int at = 0;
    for (const TExpect& expect : run) {
        // A failing QVERIFY2 returns from the function, so the first wrong step ends the run and
        // later ones aren't judged from a wrong phase.
        const TQueueStep step = QueueStep(phase, expect.Event);
        // Built before phase moves on, so the message names the phase the event met; steps count
        // from 0.
        const QString where = QStringLiteral("step %1 in %2").arg(at++).arg(QueuedPhaseName(phase));
        QVERIFY2(step.To == expect.Phase,
                 qPrintable(where + QStringLiteral(" led to ") + QueuedPhaseName(step.To)));
        QVERIFY2(step.Illegal == expect.Illegal,
                 qPrintable(where + (step.Illegal ? " was refused" : " was taken")));
        phase = step.To;
    }
    QCOMPARE(Named(phase), named);
    QCOMPARE(StartedAtSink(phase), started);
    QCOMPARE(DropsBuffers(phase), drops);
    QCOMPARE(HeldWithdrawn(phase), held);
    // A constant, not a column, since none of the runs stops in Starting or DroppingStarting; a
    // run that ends waiting for its first buffer would need a column of its own.
    QCOMPARE(AwaitsFirstBuffer(phase), false);
}

QTEST_GUILESS_MAIN(TestFollowPhase)
#include "test_followphase.moc"

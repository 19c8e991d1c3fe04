// When a timer ticks, on a clock of the test's own: the platform's 10 ms
// floor, the sleep between wakes, and what a wake does, over stretches of
// time (ten seconds and more) that take no time to run.

#include "TickPace.h"

#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using TTime = TTickPace::TTime;

class TestTickPace : public QObject {
    Q_OBJECT

private slots:
    void pace_data();
    void pace();
    void aWakeDuringATickIsSeenByTheNext();
    void aLateTickStartsThePaceAfresh();
    void aDisabledTimerNeitherTicksNorWakes();
    void aNewIntervalStartsAfresh();
};

namespace {

// Runs a pace as the message loop does: a tick whenever one is due (its
// handler taking no time), the owner watching while watching(ms) says so,
// and the wakes at the given ms. The ms of every tick.
QList<int> Run(TTickPace& pace, int untilMs, const QList<int>& wakesAtMs,
               const std::function<bool(int)>& watching) {
    const TTime zero = TTime() + 1h;
    auto ms = [&](TTime t) { return int((t - zero) / 1ms); };
    pace.SetEnabled(true, zero);
    QList<int> ticks;
    qsizetype wake = 0;
    // Every step is a tick or a wake, and there are finitely many of both
    // before untilMs: the loop ends.
    for (;;) {
        const std::optional<TTime> due = pace.Due();
        const bool wakeFirst =
            wake < wakesAtMs.size() && (!due || zero + 1ms * wakesAtMs[wake] <= *due);
        if (wakeFirst) {
            if (wakesAtMs[wake] > untilMs)
                break;
            pace.Wake(zero + 1ms * wakesAtMs[wake++]);
            continue;
        }
        if (!due || ms(*due) > untilMs)
            break;
        const TTime now = *due;
        pace.Began(now);
        ticks << ms(now);
        pace.Ended(now, watching(ms(now)));
    }
    return ticks;
}

QList<int> Every(int stepMs, int fromMs, int untilMs) {
    QList<int> times;
    for (int t = fromMs; t <= untilMs; t += stepMs)
        times << t;
    return times;
}

} // namespace

void TestTickPace::pace_data() {
    QTest::addColumn<bool>("sleepy");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("watchingUntilMs"); // -1: never
    QTest::addColumn<QList<int>>("wakes");
    QTest::addColumn<int>("untilMs");
    QTest::addColumn<QList<int>>("ticks");

    // A steady timer ticks one period after it is switched on, and then at
    // that pace; an interval below the platform's floor ticks at the floor.
    QTest::newRow("1 ms ticks every 10 ms")
        << false << 1 << -1 << QList<int>() << 1000 << Every(10, 10, 1000);
    QTest::newRow("10 ms") << false << 10 << -1 << QList<int>() << 200 << Every(10, 10, 200);
    QTest::newRow("25 ms") << false << 25 << -1 << QList<int>() << 1000 << Every(25, 25, 1000);
    QTest::newRow("1000 ms, the splash")
        << false << 1000 << -1 << QList<int>() << 3500 << QList<int>{1000, 2000, 3000};
    // A steady timer takes no notice of wakes.
    QTest::newRow("steady, woken")
        << false << 1000 << -1 << QList<int>{5, 300} << 1500 << QList<int>{1000};

    // A sleepy one ticks at once when switched on; with nothing to watch
    // and nothing happening it then ticks no more, ten seconds and more.
    QTest::newRow("asleep for a minute")
        << true << 1 << -1 << QList<int>() << 60000 << QList<int>{0};
    // While its owner watches (a file plays) it ticks at the floor.
    QTest::newRow("watching") << true << 1 << 10000 << QList<int>() << 10000 << Every(10, 0, 10000);
    // ... and falls asleep after the first tick that finds nothing to watch.
    QTest::newRow("watching, then not")
        << true << 1 << 45 << QList<int>() << 10000 << Every(10, 0, 50);
    // A wake long after the last tick: the next tick comes at once.
    QTest::newRow("woken after a sleep")
        << true << 1 << -1 << QList<int>{5000, 9000} << 10000 << QList<int>{0, 5000, 9000};
    // A wake soon after a tick: the next one comes at the floor after it.
    QTest::newRow("woken 3 ms after a tick")
        << true << 1 << -1 << QList<int>{3} << 1000 << QList<int>{0, 10};
    // Wakes in a flood (a mouse that moves): never more than one tick in
    // 10 ms, each within 10 ms of a wake, none once they stop.
    QTest::newRow("a flood of wakes")
        << true << 1 << -1 << Every(1, 1, 500) << 10000 << Every(10, 0, 500);
    QTest::newRow("wakes every 7 ms")
        << true << 1 << -1 << Every(7, 7, 70) << 10000 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70};
    // A sleepy timer with a long interval still answers a wake at once.
    QTest::newRow("sleepy 1000 ms, woken")
        << true << 1000 << -1 << QList<int>{400} << 5000 << QList<int>{0, 400};
}

void TestTickPace::pace() {
    QFETCH(bool, sleepy);
    QFETCH(int, interval);
    QFETCH(int, watchingUntilMs);
    QFETCH(QList<int>, wakes);
    QFETCH(int, untilMs);
    QFETCH(QList<int>, ticks);
    TTickPace pace;
    pace.SetSleepy(sleepy);
    pace.SetInterval(interval, TTime());
    QCOMPARE(Run(pace, untilMs, wakes, [&](int ms) { return ms < watchingUntilMs; }), ticks);
    if (sleepy && watchingUntilMs < untilMs)
        QVERIFY(pace.Asleep());
}

// A wake that comes while a tick's handler runs (in a box it opened, or
// an event the handler pumped) came after the tick read what it reads: the
// next tick follows although the owner watches nothing.
void TestTickPace::aWakeDuringATickIsSeenByTheNext() {
    const TTime t0 = TTime() + 1h;
    TTickPace pace;
    pace.SetSleepy(true);
    pace.SetInterval(1, t0);
    pace.SetEnabled(true, t0);
    pace.Began(t0);
    pace.Ended(t0, false);
    QVERIFY(pace.Asleep());

    pace.Wake(t0 + 100ms);
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 100ms));
    pace.Began(t0 + 100ms);
    QVERIFY(!pace.Due()); // asleep while its handler runs, until a wake
    pace.Wake(t0 + 104ms);
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 110ms));
    // A tick nested in the handler sees the wake; the outer tick's end
    // then asks for nothing more.
    pace.Began(t0 + 110ms);
    pace.Ended(t0 + 111ms, false);
    QVERIFY(pace.Asleep());
    pace.Ended(t0 + 150ms, false);
    QVERIFY(pace.Asleep());

    // Without a nested tick, the outer tick's end keeps the one due.
    pace.Wake(t0 + 200ms);
    pace.Began(t0 + 200ms);
    pace.Wake(t0 + 201ms);
    pace.Ended(t0 + 230ms, false);
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 210ms)); // overdue: at once
}

// A tick delivered late by a busy loop is not followed by ticks in a row
// to make up for it.
void TestTickPace::aLateTickStartsThePaceAfresh() {
    const TTime t0 = TTime() + 1h;
    TTickPace pace;
    pace.SetInterval(1, t0);
    pace.SetEnabled(true, t0);
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 10ms));
    pace.Began(t0 + 12ms); // 2 ms late: the pace holds
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 20ms));
    pace.Began(t0 + 47ms); // 27 ms late
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 57ms));
}

void TestTickPace::aDisabledTimerNeitherTicksNorWakes() {
    const TTime t0 = TTime() + 1h;
    for (const bool sleepy : {false, true}) {
        TTickPace pace;
        pace.SetSleepy(sleepy);
        pace.SetInterval(1, t0);
        pace.SetEnabled(true, t0);
        pace.SetEnabled(false, t0 + 5ms);
        QVERIFY(!pace.Due());
        QVERIFY(!pace.Asleep());
        pace.Wake(t0 + 6ms);
        QVERIFY(!pace.Due());
        // Switched off inside its own handler: the handler's end leaves it off.
        pace.SetEnabled(true, t0 + 100ms);
        pace.Began(*pace.Due());
        pace.SetEnabled(false, t0 + 111ms);
        pace.Ended(t0 + 112ms, true);
        QVERIFY(!pace.Due());
    }
}

void TestTickPace::aNewIntervalStartsAfresh() {
    const TTime t0 = TTime() + 1h;
    TTickPace pace;
    pace.SetInterval(1000, t0);
    pace.SetEnabled(true, t0);
    pace.SetInterval(1, t0 + 600ms);
    QCOMPARE(pace.Interval(), 1); // the property keeps what was set
    QCOMPARE(pace.Due(), std::optional<TTime>(t0 + 610ms));
}

QTEST_APPLESS_MAIN(TestTickPace)
#include "test_tickpace.moc"

// The class library's timer on the real message loop: the 10 ms floor, the
// sleep and what wakes it (every event the application object delivers is
// sorted by TimerWakes), and ticks nested in a handler that waits in a box.

#include "Application.h"
#include "Timer.h"
#include "TimerWakes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class TestTimer : public QObject {
    Q_OBJECT

private slots:
    void shortIntervalsTickAtTheFloor();
    void sleepsUntilWoken();
    void eventsThatWake_data();
    void eventsThatWake();
    void ticksGoOnInsideAHandlerThatWaits();
    void aHandlerThatLetsTheLoopRunIsFollowedByATick();
    void aSteadyTimersTickWakesTheSleepers();
    void aHandlerMayDestroyItsTimer();
};

namespace {

// Runs the loop for ms, as the program's loop runs: waiting for events
// (QTest's waits only poll for them, and the loop never says that it is
// about to wait).
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A sleepy timer that has fallen asleep, counting its ticks.
struct TSleeper {
    TTimer Timer{nullptr};
    int Ticks = 0;
    TSleeper() {
        Timer.SetInterval(1);
        Timer.OnTimer = [this] { ++Ticks; };
        Timer.SetWatching([] { return false; });
    }
    // Asleep, and staying so once the loop has waited in between (the tick
    // that follows the handlers of the last wake has come).
    bool FallAsleep() {
        if (!QTest::qWaitFor([this] { return Timer.Asleep(); }, 5000))
            return false;
        Pump(50);
        return QTest::qWaitFor([this] { return Timer.Asleep(); }, 5000);
    }
    // A tick has come since ticks, or one is due within the floor.
    bool TickComing(int ticks) const {
        const int left = Timer.MsToNextTick();
        return Ticks > ticks || (left >= 0 && left <= TTickPace::FloorMs);
    }
};

} // namespace

// An interval of 1 ms ticks as the platform does, every 10 ms: never two
// ticks closer than that (the loop delivers ticks late, never early).
void TestTimer::shortIntervalsTickAtTheFloor() {
    TTimer timer(nullptr);
    timer.SetInterval(1);
    QCOMPARE(timer.Interval(), 1);
    QElapsedTimer clock;
    QList<qint64> at;
    timer.OnTimer = [&] { at << clock.nsecsElapsed(); };
    clock.start();
    Pump(300);
    timer.SetEnabled(false);
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY2(!at.isEmpty(), "no tick");
    QVERIFY2(at.size() <= elapsedMs / 10 + 1, qPrintable(QString::number(at.size())));
    // The pace does not drift: a tick that came late is followed by one
    // that is due a period after the late one was due, so two ticks in a
    // row may be closer than the floor. What never happens is a burst: any
    // n + 1 ticks span at least n - 1 whole periods (half a millisecond
    // given for the clocks' granularity).
    constexpr qint64 PeriodNs = qint64(TTickPace::FloorMs) * 1'000'000;
    for (qsizetype i = 0; i < at.size(); ++i)
        for (qsizetype j = i + 2; j < at.size(); ++j)
            QVERIFY2(at[j] - at[i] >= (j - i - 1) * PeriodNs - 500'000,
                     qPrintable(QStringLiteral("ticks %1 and %2: %3 ns apart")
                                    .arg(i)
                                    .arg(j)
                                    .arg(at[j] - at[i])));
    const qsizetype ticks = at.size();
    Pump(50);
    QCOMPARE(at.size(), ticks); // disabled: no more
}

// Asleep, it ticks no more and no loop timer stands for it; a wake makes
// the next tick due within the floor, and it comes.
void TestTimer::sleepsUntilWoken() {
    TSleeper s;
    QVERIFY(s.FallAsleep());
    QCOMPARE(s.Timer.MsToNextTick(), -1);
    const int ticks = s.Ticks;
    Pump(300);
    QCOMPARE(s.Ticks, ticks);
    TTimer::WakeSleepers();
    QVERIFY(s.TickComing(ticks));
    QTRY_COMPARE(s.Ticks, ticks + 1);
    QVERIFY(s.FallAsleep());
    // Switched off and on, it takes that as a wake.
    s.Timer.SetEnabled(false);
    QVERIFY(!s.Timer.Asleep());
    s.Timer.SetEnabled(true);
    QVERIFY(s.TickComing(ticks + 1));
    QTRY_COMPARE(s.Ticks, ticks + 2);
}

// Each event as the application delivers it: input anywhere, queued
// calls and posted events wake; window events wake only for a window, not
// for the controls in it (a tick shows, hides and moves those itself);
// painting does not.
void TestTimer::eventsThatWake_data() {
    QTest::addColumn<int>("receiver"); // 0: the window, 1: a control in it
    QTest::addColumn<std::shared_ptr<QEvent>>("event");
    QTest::addColumn<bool>("wakes");
    using E = std::shared_ptr<QEvent>;
    const QPointF p(5, 5);
    auto mouse = [&](QEvent::Type t) {
        return E(new QMouseEvent(t, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    };
    QTest::newRow("key press") << 1 << E(new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier))
                               << true;
    QTest::newRow("key release") << 1
                                 << E(new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier))
                                 << true;
    QTest::newRow("mouse press") << 1 << mouse(QEvent::MouseButtonPress) << true;
    QTest::newRow("mouse release") << 1 << mouse(QEvent::MouseButtonRelease) << true;
    QTest::newRow("double-click") << 1 << mouse(QEvent::MouseButtonDblClick) << true;
    QTest::newRow("mouse move") << 0 << mouse(QEvent::MouseMove) << true;
    QTest::newRow("wheel") << 1
                           << E(new QWheelEvent(p, p, QPoint(), QPoint(0, 120), Qt::NoButton,
                                                Qt::NoModifier, Qt::NoScrollPhase, false))
                           << true;
    QTest::newRow("posted event") << 1 << E(new QEvent(QEvent::Type(QEvent::User + 7))) << true;
    QTest::newRow("window shown") << 0 << E(new QShowEvent) << true;
    QTest::newRow("window resized")
        << 0 << E(new QResizeEvent(QSize(30, 30), QSize(20, 20))) << true;
    QTest::newRow("window activated") << 0 << E(new QEvent(QEvent::WindowActivate)) << true;
    QTest::newRow("focus in") << 1 << E(new QFocusEvent(QEvent::FocusIn)) << true;
    QTest::newRow("focus out") << 1 << E(new QFocusEvent(QEvent::FocusOut)) << true;
    QTest::newRow("control shown") << 1 << E(new QShowEvent) << false;
    QTest::newRow("control hidden") << 1 << E(new QHideEvent) << false;
    QTest::newRow("control moved") << 1 << E(new QMoveEvent(QPoint(1, 1), QPoint(0, 0))) << false;
    QTest::newRow("control enabled") << 1 << E(new QEvent(QEvent::EnabledChange)) << false;
    QTest::newRow("paint") << 0 << E(new QPaintEvent(QRect(0, 0, 5, 5))) << false;
    QTest::newRow("update request") << 0 << E(new QEvent(QEvent::UpdateRequest)) << false;
}

void TestTimer::eventsThatWake() {
    QFETCH(int, receiver);
    QFETCH(std::shared_ptr<QEvent>, event);
    QFETCH(bool, wakes);
    QWidget window;
    auto* control = new QWidget(&window);
    window.resize(40, 40);
    QObject* to = receiver == 0 ? static_cast<QObject*>(&window) : control;
    QCOMPARE(WakeKindOf(to, event.get()) != TWakeKind::None, wakes);

    // Delivered through the application.
    TSleeper s;
    QVERIFY(s.FallAsleep());
    const int ticks = s.Ticks;
    QCoreApplication::sendEvent(to, event.get());
    QCOMPARE(s.TickComing(ticks), wakes);
}

// A handler that waits in a modal box (a loop of its own) sees the timer's
// ticks nested in it: a steady timer's at its pace, a sleepy one's when the
// box opens.
void TestTimer::ticksGoOnInsideAHandlerThatWaits() {
    for (const bool sleepy : {false, true}) {
        TTimer timer(nullptr);
        timer.SetInterval(10);
        if (sleepy)
            timer.SetWatching([] { return false; });
        int depth = 0, deepest = 0, ticks = 0, inBox = -1;
        Application::SetMessageBoxHook([&](const QString&, const QString&, QMessageBox::Icon) {
            const int before = ticks;
            Pump(100);
            inBox = ticks - before;
        });
        timer.OnTimer = [&] {
            ++ticks;
            deepest = qMax(deepest, ++depth);
            if (ticks == 1)
                Application::MessageBox(QStringLiteral("Text"), QStringLiteral("Titel"),
                                        QMessageBox::Critical);
            --depth;
        };
        QTRY_VERIFY(inBox >= 0);
        Application::SetMessageBoxHook({});
        QVERIFY2(inBox > 0, sleepy ? "sleepy" : "steady");
        QCOMPARE(deepest, 2);
        if (!sleepy)
            QVERIFY2(inBox >= 3, qPrintable(QString::number(inBox)));
    }
}

// A handler that lets the loop run (the loader pumps between entries) sees
// ticks nested in it, and what it changes after the last of them is seen by
// a tick after it has returned.
void TestTimer::aHandlerThatLetsTheLoopRunIsFollowedByATick() {
    TSleeper s;
    int inHandler = -1, atEnd = -1;
    class TPumping : public QWidget {
    public:
        std::function<void()> OnKey;

    protected:
        void keyPressEvent(QKeyEvent*) override { OnKey(); }
    } widget;
    widget.OnKey = [&] {
        const int before = s.Ticks;
        QElapsedTimer pumping;
        pumping.start();
        while (pumping.elapsed() < 50) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        inHandler = s.Ticks - before;
        atEnd = s.Ticks; // what the handler changes now, no nested tick sees
    };
    QVERIFY(s.FallAsleep());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &key);
    QVERIFY(inHandler > 0);
    QVERIFY(s.Timer.Asleep());
    Pump(100);
    QVERIFY(s.Ticks > atEnd);
    QVERIFY(s.FallAsleep());
}

// The splash timer's tick is an event: a sleeping timer ticks after it.
void TestTimer::aSteadyTimersTickWakesTheSleepers() {
    TSleeper s;
    QVERIFY(s.FallAsleep());
    const int ticks = s.Ticks;
    TTimer splash(nullptr);
    splash.SetInterval(50);
    bool splashTicked = false;
    bool comingAfterIt = false;
    splash.OnTimer = [&] {
        splash.SetEnabled(false);
        splashTicked = true;
    };
    QTRY_VERIFY(splashTicked);
    comingAfterIt = s.TickComing(ticks);
    QVERIFY(comingAfterIt);
    QTRY_COMPARE(s.Ticks, ticks + 1);
}

// A handler may destroy its own timer, also in a tick nested in another
// tick's box; the loop goes on, and so does a timer beside it.
void TestTimer::aHandlerMayDestroyItsTimer() {
    for (const bool nested : {false, true}) {
        auto* timer = new TTimer(nullptr);
        timer->SetInterval(1);
        TTimer other(nullptr);
        other.SetInterval(1);
        int ticks = 0, others = 0;
        bool gone = false;
        other.OnTimer = [&] { ++others; };
        Application::SetMessageBoxHook([&](const QString&, const QString&, QMessageBox::Icon) {
            QTRY_VERIFY_WITH_TIMEOUT(gone, 2000);
        });
        timer->OnTimer = [&] {
            ++ticks;
            if (nested && ticks == 1) {
                Application::MessageBox(QStringLiteral("Text"), QStringLiteral("Titel"),
                                        QMessageBox::Critical);
                return; // the timer is gone by now
            }
            gone = true;
            delete timer; // and this handler with it: nothing of it is used after
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone, 2000);
        Application::SetMessageBoxHook({});
        QCOMPARE(ticks, nested ? 2 : 1);
        const int before = others;
        Pump(50);
        QVERIFY2(others > before, nested ? "nested" : "plain");
    }
}

int main(int argc, char** argv) {
    TApplication app;
    TestTimer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_timer.moc"

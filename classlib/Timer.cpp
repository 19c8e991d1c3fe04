#include "Timer.h"

#include "TimerWakes.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimerEvent>

#include <cmath>

namespace {

using TClock = std::chrono::steady_clock;

// The timers that may sleep; all on the UI thread.
QList<TTimer*>& Sleepers() {
    static QList<TTimer*> sleepers;
    return sleepers;
}

// An event that woke the sleepers has been delivered since the loop last
// waited.
bool WokenInPass = false;

// Sees every event delivered on the UI thread (a filter of the application
// object's sees only those), before it is handled, and wakes the sleepers
// for those that TimerWakes lists.
class TWakeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (WakeKindOf(receiver, event) != TWakeKind::None) {
            WokenInPass = true;
            TTimer::WakeSleepers();
        }
        return false;
    }
};

// A handler that lets the loop run (the loader does, a box does) sees ticks
// nested in it, and may change what they saw after the last of them: once
// the loop is about to wait again, all handlers of the events that woke
// the sleepers have returned, and they tick once more.
void AfterPass() {
    if (!WokenInPass)
        return;
    WokenInPass = false;
    TTimer::WakeSleepers();
}

// The timers whose handler runs now; all on the UI thread.
QList<TTimer*>& Handling() {
    static QList<TTimer*> handling;
    return handling;
}

void WatchEvents() {
    static QPointer<TWakeFilter> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || !app)
        return;
    filter = new TWakeFilter(app);
    app->installEventFilter(filter);
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(app->thread()))
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, filter, &AfterPass);
}

} // namespace

TTimer::TTimer(QObject* owner) : QObject(owner) {
    FPace.SetEnabled(true, TClock::now());
    Arm();
}

TTimer::~TTimer() {
    Sleepers().removeOne(this);
    Handling().removeAll(this);
    for (THandlerRun* run = FRuns; run; run = run->Outer)
        run->Destroyed = true;
}

void TTimer::SetInterval(int ms) {
    FPace.SetInterval(ms, TClock::now());
    Arm();
}

void TTimer::SetEnabled(bool enabled) {
    FPace.SetEnabled(enabled, TClock::now());
    Arm();
}

void TTimer::SetWatching(std::function<bool()> watching) {
    FWatching = std::move(watching);
    const bool sleepy = bool(FWatching);
    if (sleepy == FPace.Sleepy())
        return;
    FPace.SetSleepy(sleepy);
    Sleepers().removeOne(this);
    if (sleepy) {
        Sleepers().append(this);
        WatchEvents();
    }
    Wake();
}

void TTimer::WakeSleepers() {
    for (TTimer* timer : std::as_const(Sleepers()))
        timer->Wake();
}

void TTimer::Wake() {
    FPace.Wake(TClock::now());
    Arm();
}

int TTimer::MsToNextTick() const {
    const std::optional<TTickPace::TTime> due = FPace.Due();
    if (!due)
        return -1;
    const auto left = std::chrono::duration<double, std::milli>(*due - TClock::now()).count();
    return left <= 0 ? 0 : int(std::ceil(left));
}

void TTimer::Arm() {
    const std::optional<TTickPace::TTime> due = FPace.Due();
    if (due == FArmedFor && (!due || FLoopTimer.isActive()))
        return;
    Restart();
}

void TTimer::Restart() {
    FLoopTimerInHandler = false;
    FArmedFor = FPace.Due();
    if (!FArmedFor) {
        FLoopTimer.stop();
        return;
    }
    FLoopMs = MsToNextTick();
    FLoopTimer.start(FLoopMs, Qt::PreciseTimer, this);
}

void TTimer::LoopPassBegins() {
    for (TTimer* timer : std::as_const(Handling()))
        if (timer->FLoopTimerInHandler)
            timer->Restart();
}

void TTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() != FLoopTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    static const bool watchingPasses = [] {
        QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
        return loop && connect(loop, &QAbstractEventDispatcher::awake, &TTimer::LoopPassBegins);
    }();
    const std::optional<TTickPace::TTime> fired = FArmedFor;
    FPace.Began(TClock::now());
    const std::optional<TTickPace::TTime> due = FPace.Due();
    const std::chrono::milliseconds period = FPace.Period();
    if (watchingPasses && fired && due && *due == *fired + period) {
        // On pace: the loop's timer, repeating at the period, comes when the
        // next tick is due (never before it: it was set for no earlier than
        // this one). One that repeats at another interval is set anew at
        // the period, from now: a little after the tick due.
        FArmedFor = due;
        if (FLoopMs != int(period.count())) {
            FLoopMs = int(period.count());
            FLoopTimer.start(FLoopMs, Qt::PreciseTimer, this);
        }
        FLoopTimerInHandler = true;
    } else {
        FLoopTimer.stop();
        Restart();
    }
    THandlerRun run{false, FRuns};
    FRuns = &run;
    Handling().append(this);
    if (OnTimer)
        OnTimer();
    if (run.Destroyed)
        return;
    FRuns = run.Outer;
    Handling().removeOne(this);
    FLoopTimerInHandler = false;
    if (FWatching) {
        const bool watching = FWatching();
        FPace.Ended(TClock::now(), watching);
        Arm();
    } else {
        // A steady timer's tick is an event like any other.
        WakeSleepers();
    }
}

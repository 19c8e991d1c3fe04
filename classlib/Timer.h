#pragma once
// The class library's timer: Interval (ms), Enabled and OnTimer, ticking
// through the message loop. As on the platform, an interval below 10 ms
// ticks every 10 ms (TTickPace::FloorMs). A timer given a Watching
// function sleeps after a tick for which it answers false, and is woken by
// whatever could change what its next tick sees (WakeSleepers, called for
// the events listed in TimerWakes.h as the application delivers them).
// A tick's handler may wait in a modal box: the timer goes on ticking
// inside it, the nested tick running while the outer one waits.

#include "TickPace.h"

#include <QBasicTimer>
#include <QObject>

#include <functional>

class TTimer : public QObject {
public:
    // Enabled from its creation with an interval of 1000 ms, as designed.
    explicit TTimer(QObject* owner);
    ~TTimer() override;

    int Interval() const { return FPace.Interval(); }
    void SetInterval(int ms);
    bool Enabled() const { return FPace.Enabled(); }
    void SetEnabled(bool enabled);

    std::function<void()> OnTimer;
    // Asked after every tick when set: whether the owner still watches
    // something that changes by itself. While it does not, the timer sleeps.
    void SetWatching(std::function<bool()> watching);

    // Something happened that the owners of sleeping timers could see: each
    // ticks within TTickPace::FloorMs. Cheap when they are awake already.
    static void WakeSleepers();

    // ms until the next tick (0: at the next pass of the loop); -1 while
    // none is due (disabled, or asleep).
    int MsToNextTick() const;
    bool Asleep() const { return FPace.Asleep(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void Wake();
    // Sets the loop's timer to the tick due. While the ticks come at their
    // period, the loop's timer repeats at it and is kept from tick to tick
    // (setting one up and taking it down costs much of what a tick costs);
    // otherwise a new one is set for the tick due.
    void Arm();
    void Restart();
    // The loop does not deliver a timer's event while the handler of its
    // last one still runs: a loop run inside the handler (a modal box)
    // gets a new timer, so that it sees the ticks nested in it.
    static void LoopPassBegins();

    TTickPace FPace;
    std::function<bool()> FWatching;
    QBasicTimer FLoopTimer;
    int FLoopMs = -1; // the interval the loop's timer repeats at
    std::optional<TTickPace::TTime> FArmedFor;
    // The loop's timer is the one whose event the handler now runs for.
    bool FLoopTimerInHandler = false;
    // The handlers running for this timer, innermost first: each is told
    // when the timer is destroyed under it.
    struct THandlerRun {
        bool Destroyed = false;
        THandlerRun* Outer = nullptr;
    };
    THandlerRun* FRuns = nullptr;
};

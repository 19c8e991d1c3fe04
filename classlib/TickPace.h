#pragma once
// When a timer's next tick is due. The platform's timers never tick more
// often than every FloorMs: a shorter interval counts as FloorMs. A timer
// may also sleep: after a tick whose owner has nothing to watch it waits,
// without ticking, until something happens that the owner could see; the
// next tick then comes at once, but never less than FloorMs after the one
// before. Pure bookkeeping over times it is given, so that it can be driven
// by a clock of the caller's.

#include <chrono>
#include <optional>

class TTickPace {
public:
    using TTime = std::chrono::steady_clock::time_point;

    static constexpr int FloorMs = 10;

    // The interval as set (the timer's property), and the one it ticks at.
    int Interval() const { return FInterval; }
    void SetInterval(int ms, TTime now);
    std::chrono::milliseconds Period() const;

    // A sleepy timer sleeps after a tick for which its owner said it has
    // nothing to watch (Ended), until Wake.
    bool Sleepy() const { return FSleepy; }
    void SetSleepy(bool sleepy) { FSleepy = sleepy; }

    bool Enabled() const { return FEnabled; }
    // Switching on: a steady timer ticks one period later; a sleepy one
    // takes it as a wake.
    void SetEnabled(bool enabled, TTime now);

    // A tick begins: the next one is due a period after this one was,
    // unless the timer sleeps. Set before the handler runs, so that a
    // handler that waits (in a modal box) sees ticks nested in it.
    void Began(TTime now);
    // The tick's handler has returned. watching: the owner has something
    // to watch that changes by itself (a sleepy timer then stays awake).
    void Ended(TTime now, bool watching);
    // Something happened that the owner could see: a sleepy timer's next
    // tick comes at once, but not before FloorMs after the last one began.
    void Wake(TTime now);

    // When the next tick is due; none while disabled or asleep.
    std::optional<TTime> Due() const { return FDue; }
    bool Asleep() const { return FEnabled && !FDue; }

private:
    TTime NextAfter(TTime was, TTime now) const;

    int FInterval = 1000;
    bool FSleepy = false;
    bool FEnabled = false;
    bool FAwake = true;          // sleepy: the owner watches something
    bool FWokenInTick = false;   // a wake came after the last tick began
    std::optional<TTime> FBegun; // when the last tick began
    std::optional<TTime> FDue;
};

#pragma once
// Tells a player's owner that the player has changed by itself: its mode,
// its position at the end of the file, an error. Told from whatever thread
// noticed it (GStreamer's bus, the player's caller), or at a time to come,
// where the player has a step of its own that only its next call takes (the
// pause after the output has played out).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class TChangeNotice : public std::enable_shared_from_this<TChangeNotice> {
public:
    // The function to call from now on; empty: none. Once Set returns, the
    // function it replaced is not running and is not called again.
    void Set(std::function<void()> callback);
    // Calls it now, on this thread.
    void Tell() const;
    // Calls it at when, on a thread of GStreamer's clock.
    void TellAt(std::chrono::steady_clock::time_point when);

private:
    mutable std::mutex FLock;
    std::function<void()> FCallback;
};

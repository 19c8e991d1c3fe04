#include "ChangeNotice.h"

#include "PlaybackPipeline.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>

void TChangeNotice::Set(std::function<void()> callback) {
    std::lock_guard lock(FLock);
    FCallback = std::move(callback);
}

void TChangeNotice::Tell() const {
    std::lock_guard lock(FLock);
    if (FCallback)
        FCallback();
}

namespace {

// What the clock's thread gets: the notice, by a lock of ours, so that what
// the caller's thread did before is seen there (the clock's own locks are
// GStreamer's, which the thread sanitizer does not see).
struct TScheduled {
    std::mutex Lock;
    std::weak_ptr<TChangeNotice> Notice;
};

gboolean TellOnClock(GstClock*, GstClockTime, GstClockID, gpointer data) {
    auto* scheduled = static_cast<TScheduled*>(data);
    std::shared_ptr<TChangeNotice> notice;
    {
        std::lock_guard lock(scheduled->Lock);
        notice = scheduled->Notice.lock();
    }
    if (notice)
        notice->Tell();
    return TRUE;
}

void FreeScheduled(gpointer data) {
    auto* scheduled = static_cast<TScheduled*>(data);
    {
        std::lock_guard lock(scheduled->Lock);
        scheduled->Notice.reset();
    }
    delete scheduled;
}

} // namespace

void TChangeNotice::TellAt(std::chrono::steady_clock::time_point when) {
    InitGStreamer();
    GstClock* clock = gst_system_clock_obtain();
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        when - std::chrono::steady_clock::now());
    const GstClockTime at =
        gst_clock_get_time(clock) + GstClockTime(std::max<std::int64_t>(wait.count(), 0));
    GstClockID id = gst_clock_new_single_shot_id(clock, at);
    // The clock keeps the entry while it waits; a notice gone by then is not told.
    auto* scheduled = new TScheduled;
    {
        std::lock_guard lock(scheduled->Lock);
        scheduled->Notice = weak_from_this();
    }
    if (gst_clock_id_wait_async(id, TellOnClock, scheduled, FreeScheduled) != GST_CLOCK_OK)
        Tell(); // not scheduled: told now instead
    gst_clock_id_unref(id);
    gst_object_unref(clock);
}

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

gboolean TellOnClock(GstClock*, GstClockTime, GstClockID, gpointer data) {
    if (const std::shared_ptr<TChangeNotice> notice =
            static_cast<std::weak_ptr<TChangeNotice>*>(data)->lock())
        notice->Tell();
    return TRUE;
}

void FreeWeak(gpointer data) {
    delete static_cast<std::weak_ptr<TChangeNotice>*>(data);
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
    auto* weak = new std::weak_ptr<TChangeNotice>(weak_from_this());
    if (gst_clock_id_wait_async(id, TellOnClock, weak, FreeWeak) != GST_CLOCK_OK)
        Tell(); // not scheduled: told now instead
    gst_clock_id_unref(id);
    gst_object_unref(clock);
}

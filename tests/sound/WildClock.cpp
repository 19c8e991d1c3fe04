#include "WildClock.h"

#include <pulse/stream.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Seen: 995951 h, 1598062 h and 4922802 h.
constexpr pa_usec_t WildUs = pa_usec_t(995951) * 3600 * 1000000;

std::atomic<bool> Armed{false};
bool Chosen = false;         // one stream per arming, as the fault strikes
std::atomic<int> Reads{0};
std::mutex Lock;
pa_stream* Corked = nullptr; // the stream corked last (a stream freed since is never uncorked)
pa_stream* Wild = nullptr;   // the stream whose time reads wild

template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

void ArmWildClock() {
    std::lock_guard lock(Lock);
    Reads = 0;
    Wild = nullptr;
    Chosen = false;
    Armed = true;
}

void DisarmWildClock() {
    std::lock_guard lock(Lock);
    Armed = false;
    Corked = Wild = nullptr;
}

int WildClockReads() {
    return Reads.load();
}

extern "C" pa_operation* pa_stream_cork(pa_stream* s, int b, pa_stream_success_cb_t cb,
                                        void* userdata) {
    static const auto next = Next<pa_operation* (*)(pa_stream*, int, pa_stream_success_cb_t, void*)>(
        "pa_stream_cork");
    {
        std::lock_guard lock(Lock);
        if (b)
            Corked = s;
        else if (Armed && s == Corked && !Chosen) {
            Wild = s;
            Chosen = true;
        }
    }
    return next(s, b, cb, userdata);
}

// A stream that goes takes its wild time with it (a new one may be given
// the same address).
extern "C" int pa_stream_disconnect(pa_stream* s) {
    static const auto next = Next<int (*)(pa_stream*)>("pa_stream_disconnect");
    {
        std::lock_guard lock(Lock);
        if (s == Corked)
            Corked = nullptr;
        if (s == Wild)
            Wild = nullptr;
    }
    return next(s);
}

extern "C" int pa_stream_get_time(pa_stream* s, pa_usec_t* r_usec) {
    static const auto next = Next<int (*)(pa_stream*, pa_usec_t*)>("pa_stream_get_time");
    const int result = next(s, r_usec);
    if (result == 0 && Armed) {
        std::lock_guard lock(Lock);
        if (s == Wild) {
            *r_usec = std::max(*r_usec, WildUs);
            ++Reads;
        }
    }
    return result;
}

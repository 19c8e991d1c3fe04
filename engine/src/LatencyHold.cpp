#include "LatencyHold.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// How soon a hold that failed (no server, or it went away) is tried again.
constexpr auto RetryAfter = std::chrono::seconds(3);
// The rate of the hold's stream when the server does not say its own.
constexpr uint32_t FallbackRate = 48000;

// One connection to the server, with the stream that holds the latency.
// The loop owns the thread it runs on; the callbacks there set Stream and
// Unneeded, which the callers read under the loop's lock (atomic as well:
// that lock is libpulse's own, unseen by a thread sanitizer).
struct THold {
    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    std::atomic<pa_stream*> Stream{nullptr};
    std::int64_t BufferUs = 0;
    std::int64_t PeriodUs = 0;
    std::atomic<bool> Unneeded{false}; // the server is PipeWire's
};

std::mutex Lock;
THold* Current = nullptr; // under Lock
bool NotNeeded = false; // under Lock: PipeWire answered; never tried again
std::chrono::steady_clock::time_point LastTry; // under Lock

void OnServerInfo(pa_context* context, const pa_server_info* info, void* data) {
    auto* hold = static_cast<THold*>(data);
    if (!info || (info->server_name && std::strstr(info->server_name, "PipeWire"))) {
        hold->Unneeded = info != nullptr;
        return;
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE,
                              info->sample_spec.rate > 0 ? info->sample_spec.rate : FallbackRate, 1};
    pa_stream* stream = pa_stream_new(context, "Sonello: Latenz", &format, nullptr);
    if (!stream)
        return;
    // What pulsesink asks for with the same buffer and period: the server
    // gives the sink half of the buffer beyond two periods as its latency.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(hold->BufferUs), &format));
    attr.prebuf = 0;
    attr.minreq = uint32_t(pa_usec_to_bytes(pa_usec_t(hold->PeriodUs), &format));
    attr.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(
            stream, nullptr, &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED), nullptr,
            nullptr) < 0) {
        pa_stream_unref(stream);
        return;
    }
    hold->Stream = stream;
}

void OnContextState(pa_context* context, void* data) {
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    if (pa_operation* op = pa_context_get_server_info(context, OnServerInfo, data))
        pa_operation_unref(op);
}

// Whether the hold holds, or still may (connecting); with the loop's lock.
bool Alive(const THold& hold) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(hold.Context)))
        return false;
    pa_stream* stream = hold.Stream.load();
    return !stream || PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
}

void Free(THold* hold) {
    // Its thread ends first: no callback runs while the rest goes.
    pa_threaded_mainloop_stop(hold->Loop);
    if (pa_stream* stream = hold->Stream.load()) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (hold->Context) {
        pa_context_disconnect(hold->Context);
        pa_context_unref(hold->Context);
    }
    pa_threaded_mainloop_free(hold->Loop);
    delete hold;
}

THold* Connect(std::int64_t bufferUs, std::int64_t periodUs) {
    auto* hold = new THold;
    hold->BufferUs = bufferUs;
    hold->PeriodUs = periodUs;
    hold->Loop = pa_threaded_mainloop_new();
    if (!hold->Loop) {
        delete hold;
        return nullptr;
    }
    hold->Context = pa_context_new(pa_threaded_mainloop_get_api(hold->Loop), "Sonello");
    if (!hold->Context) {
        pa_threaded_mainloop_free(hold->Loop);
        delete hold;
        return nullptr;
    }
    pa_context_set_state_callback(hold->Context, OnContextState, hold);
    if (pa_context_connect(hold->Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(hold->Loop) < 0) {
        pa_context_unref(hold->Context);
        hold->Context = nullptr;
        pa_threaded_mainloop_free(hold->Loop);
        delete hold;
        return nullptr;
    }
    return hold;
}

} // namespace

void HoldSinkLatency(std::int64_t bufferUs, std::int64_t periodUs) {
    std::lock_guard guard(Lock);
    if (NotNeeded)
        return;
    if (Current) {
        pa_threaded_mainloop_lock(Current->Loop);
        const bool alive = Alive(*Current);
        const bool unneeded = Current->Unneeded;
        pa_threaded_mainloop_unlock(Current->Loop);
        if (alive && !unneeded)
            return;
        Free(Current);
        Current = nullptr;
        if (unneeded) {
            NotNeeded = true;
            return;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (LastTry.time_since_epoch().count() != 0 && now - LastTry < RetryAfter)
        return;
    LastTry = now;
    Current = Connect(bufferUs, periodUs);
}


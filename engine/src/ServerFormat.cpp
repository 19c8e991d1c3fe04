/*
 * Asks the PulseAudio server for the format of its default output, on a private main loop that the
 * calling thread turns itself, and keeps the first usable answer for the process. The callbacks
 * form a chain: a ready context asks for the server's info, and that answer asks for the default
 * sink's. They share one TAsk on AskServer's stack, and whichever step ends the chain sets Done,
 * which stops the loop.
 */
#include "ServerFormat.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <mutex>

namespace {

// How long a server that does not answer may keep the caller, ms.
constexpr int AskMs = 300;

struct TAsk {
    pa_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    TServerFormat Format;
    bool Done = false;
};

// Called for the sink and once more with eol set to close the list; a negative eol reports an
// error. Both end the question, and without usable sink data the server's own format stands.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* ask = static_cast<TAsk*>(data);
    if (eol != 0) {
        ask->Done = true;
        return;
    }
    if (info && info->sample_spec.rate > 0 && info->sample_spec.channels > 0)
        ask->Format = {int(info->sample_spec.rate), int(info->sample_spec.channels)};
}

void OnServerInfo(pa_context* context, const pa_server_info* info, void* data) {
    auto* ask = static_cast<TAsk*>(data);
    if (!info) {
        ask->Done = true;
        return;
    }
    // The server's own format, unless its default sink runs at another.
    ask->Format = {int(info->sample_spec.rate), int(info->sample_spec.channels)};
    pa_operation* op = info->default_sink_name
                           ? pa_context_get_sink_info_by_name(context, info->default_sink_name,
                                                              OnSinkInfo, ask)
                           : nullptr;
    // Dropping this reference does not cancel the request; its callback still comes through the
    // loop.
    if (op)
        pa_operation_unref(op);
    else
        ask->Done = true;
}

void OnState(pa_context* context, void* data) {
    auto* ask = static_cast<TAsk*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(context, OnServerInfo, ask))
            pa_operation_unref(op);
        else
            ask->Done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        ask->Done = true;
        break;
    default:
        break;
    }
}

TServerFormat AskServer() {
    TAsk ask;
    ask.Loop = pa_mainloop_new();
    if (!ask.Loop)
        return {};
    ask.Context = pa_context_new(pa_mainloop_get_api(ask.Loop), "Sonello");
    if (ask.Context) {
        pa_context_set_state_callback(ask.Context, OnState, &ask);
        if (pa_context_connect(ask.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            using namespace std::chrono;
            const auto deadline = steady_clock::now() + milliseconds(AskMs);
            while (!ask.Done) {
                // The time left is worked out afresh for each step, so AskMs bounds the whole
                // exchange: after 120 ms, a step waits at most 180 ms.
                const auto left = duration_cast<microseconds>(deadline - steady_clock::now());
                if (left.count() <= 0)
                    break;
                // One step of the loop, waiting at most what is left.
                if (pa_mainloop_prepare(ask.Loop, int(left.count())) < 0 ||
                    pa_mainloop_poll(ask.Loop) < 0 || pa_mainloop_dispatch(ask.Loop) < 0)
                    break;
            }
            // Format may already hold the server's own values while the sink's answer is
            // outstanding; they are dropped so that SoundServerFormat does not keep them. This
            // must precede the disconnect, whose state change calls OnState and sets Done.
            if (!ask.Done)
                ask.Format = {};
            pa_context_disconnect(ask.Context);
        }
        pa_context_unref(ask.Context);
    }
    pa_mainloop_free(ask.Loop);
    return ask.Format;
}

} // namespace

TServerFormat SoundServerFormat() {
    static std::mutex lock;
    static TServerFormat known;
    // Held while asking, so callers arriving together wait for one answer instead of each opening
    // a connection.
    std::lock_guard guard(lock);
    if (known.Rate <= 0 || known.Channels <= 0)
        known = AskServer();
    return known;
}

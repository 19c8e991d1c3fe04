#pragma once
// GStreamer calls back into a pipeline's core from its own streaming and bus
// threads. What orders those calls after the core was set up are locks
// inside GLib and GStreamer, which ThreadSanitizer cannot see, as the
// libraries are not built with it; so it would take every such callback for
// a race with the core's construction. The core hands itself over
// explicitly before the pipeline starts its threads, and every callback
// takes it over first. Without ThreadSanitizer both are nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void HandToStreamingThreads(void* object) { __tsan_release(object); }
inline void TakeFromBuildingThread(void* object) { __tsan_acquire(object); }
#else
inline void HandToStreamingThreads(void*) {}
inline void TakeFromBuildingThread(void*) {}
#endif

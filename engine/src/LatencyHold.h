#pragma once
// Keeps the PulseAudio server's default sink at the latency the player's
// streams play at, for as long as the process runs.
//
// A sink renders as far ahead as the smallest latency that a stream of it
// asks for, and as far as it can (two seconds for a null sink) while nobody
// asks. A stream that starts takes back what the sink has rendered of
// silence only as far as its own latency reaches: a sink that rewinds no
// further than the latency asked for (PulseAudio's null sink) played a
// second of that silence before every start, seek and Next, since each of
// them opens a new stream. A stream of our own that never plays (corked,
// empty) asks for the same latency all the time, so the sink never renders
// further ahead than a new stream of ours takes back.
//
// Not under PipeWire, whose sinks do not render ahead in this way. The
// connection is made on a thread of its own and never waited for.

#include <cstdint>

// Starts holding the default sink at the latency that a stream of
// bufferUs, filled in periods of periodUs, asks for; again after the server
// went away (at most every few seconds). Returns at once.
void HoldSinkLatency(std::int64_t bufferUs, std::int64_t periodUs);

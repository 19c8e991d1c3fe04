#pragma once
// A fault of the PulseAudio client library seen under PipeWire's PulseAudio
// service, made at will: the stream's time read right after a corked stream
// is uncorked comes back as a wild value (hours, days or years ahead), and
// since the library never lets a stream's time go back, it stays there. The
// test program that links this replaces the library's pa_stream_cork,
// pa_stream_disconnect and pa_stream_get_time with its own (its symbols are
// exported), which pass through to the library unless armed.

// From the next uncork of a stream corked before on, that stream's time
// reads wild (one stream for each arming, until it goes). Disarmed: every stream's time reads true again.
void ArmWildClock();
void DisarmWildClock();
// How many times a wild time was read since the last ArmWildClock.
int WildClockReads();

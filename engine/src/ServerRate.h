#pragma once
// The sample rate the sound server runs its default output at, as the
// server itself reports it.

// The default sink's rate in Hz, asked once per process (a few ms while
// the server answers, at most AskMs when it does not); 0 when there is no
// server to ask, or it did not answer in time (then asked again next
// time).
int SoundServerRate();

#pragma once
// The format the sound server runs its default output at, as the server
// itself reports it.

struct TServerFormat {
    int Rate = 0;     // Hz
    int Channels = 0;
};

// The default sink's format, asked once per process (a few ms while the
// server answers, at most AskMs when it does not); zeros when there is no
// server to ask, or it did not answer in time (then asked again next
// time).
TServerFormat SoundServerFormat();

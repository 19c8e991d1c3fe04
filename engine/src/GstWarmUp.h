#pragma once
// GStreamer's first use in a process is slow: its registry is read, and the
// plugins that a first pipeline and a first type-find need are loaded from
// disk (a second and more on a busy machine, several under the sanitizers).
// Done ahead of time on a thread of the program's, it is not paid by the
// first file the user opens, which has a second for everything.

// Initialises GStreamer and loads the plugins that playing and probing wave,
// MP3 and MIDI files use. Blocks; the first call does the work, later ones
// return at once.
void WarmUpGStreamer();

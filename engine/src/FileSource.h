#pragma once
// The program's own GStreamer source element, registered in the process for
// the schemes of SourceUri.h: a MIDI song rendered by the synthesiser, the
// ADPCM blocks of a wave file, a wave file streamed to the parser. As a URI
// handler it is made by a playbin like any file's source, so that such a
// file can follow another in the same stream to the output, and another
// follow it.

// Registers the element (the first call; later ones do nothing). Calls
// gst_init first if needed.
void RegisterFileSources();

#pragma once
// The playing length of a RIFF WAVE file from its chunks, computed the way
// GStreamer's wave parser computes the duration it reports, so that a header
// probe and an open player agree to the millisecond.

class TMediaFileReader;

// The length in ms, or -1 when the file is not a plain PCM or float WAVE file
// whose layout this reader vouches for (compressed formats, inconsistent
// format fields, chunks that the parser treats specially, a missing data
// chunk). -1 means "ask the player", not "unplayable".
//
// *streamOnly (when given) tells whether the file must be streamed to the
// parser rather than read by it at random: reading at random, GStreamer's
// parser steps over a data chunk without its pad byte and, with fewer bytes
// than a chunk header left at the end, plays nothing. Streamed, it plays the
// data. This is so for a data chunk of odd size and for a file that ends in
// a few stray bytes.
int ReadWaveLength(const TMediaFileReader& file, bool* streamOnly = nullptr);

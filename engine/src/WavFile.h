#pragma once
// The playing length of a RIFF WAVE file from its chunks, computed the way
// GStreamer's wave parser computes the duration it reports, so that a header
// probe and an open player agree to the millisecond.

class TMediaFileReader;

// The length in ms, or -1 when the file is not a plain PCM or float WAVE file
// whose layout this reader vouches for (compressed formats, inconsistent
// format fields, chunks that the parser treats specially, a missing data
// chunk). -1 means "ask the player", not "unplayable".
int ReadWaveLength(const TMediaFileReader& file);

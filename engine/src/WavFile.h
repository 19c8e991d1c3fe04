#pragma once
// The playing length of a RIFF WAVE file from its chunks. For PCM and float
// it is computed the way GStreamer's wave parser computes the duration it
// reports, so that a header probe and an open player agree to the
// millisecond; for the compressed formats a decoder plays, it is the samples
// the file holds (its fact chunk's count, bounded by its whole blocks), or
// for MPEG audio the frames of its data chunk.

#include <QByteArray>

class TMediaFileReader;

// The formats the reader knows, by their format tag (or the sub-format of a
// WAVE_FORMAT_EXTENSIBLE header).
enum class TWaveCodec {
    Other,    // any other tag: the player tells
    Pcm,      // 0x0001 integer and 0x0003 IEEE float samples
    ImaAdpcm, // 0x0011 IMA (DVI) ADPCM
    MsAdpcm,  // 0x0002 Microsoft ADPCM
    Gsm,      // 0x0031 GSM 6.10
    Mpeg,     // 0x0055 MPEG layer 3
};

struct TWaveInfo {
    TWaveCodec Codec = TWaveCodec::Other;
    // A compressed format whose fields no decoder takes (channels, rate,
    // block size): the file is damaged, not one for the player to try.
    bool Damaged = false;
    // The length in ms, or -1 when the reader does not vouch for one: not a
    // format it knows, fields inconsistent, chunks that the parser treats
    // specially, no data chunk; for MPEG, always -1 (its frames tell, read
    // from DataStart to DataEnd). -1 means "ask the player", not
    // "unplayable", unless Damaged.
    int LengthMs = -1;
    // The file must be streamed to the parser rather than read by it at
    // random: reading at random, GStreamer's parser steps over a data chunk
    // without its pad byte and, with fewer bytes than a chunk header left at
    // the end, plays nothing. Streamed, it plays the data. This is so for a
    // data chunk of odd size, for a file that ends in a few stray bytes, and
    // for MPEG audio streamed with its block alignment as 1 (below).
    bool StreamOnly = false;
    // The data chunk's body as the parser takes it (a size past the end of
    // the file cut to it); both 0 without a data chunk.
    qint64 DataStart = 0;
    qint64 DataEnd = 0;
    // MPEG audio whose block alignment is not 1: the offset of that field,
    // which must be streamed as 1 for the parser to hand on every frame (it
    // drops the last block cut short); -1 otherwise.
    qint64 BlockAlignAt = -1;
    // Compressed formats: the caps that GStreamer's parser gives the
    // decoder, which one installed must take; and the format's name.
    QByteArray DecoderCaps;
    const char* Name = "";
    // IMA and Microsoft ADPCM: the block size, the rate and the samples per
    // channel of one block, so that the blocks can be fed to the decoder
    // with their times (GStreamer's parser counts a mono block as half its
    // samples, and so seeks to twice the time asked for); 0 otherwise.
    quint16 BlockAlign = 0;
    quint32 Rate = 0;
    quint32 BlockSamples = 0;
};

// Bounded work for any input: at most 1024 chunk headers and the first 40
// bytes of the format chunk are read, and for ADPCM the block headers up to
// the first one that decodes, in at most 4 MB of data.
TWaveInfo ReadWaveInfo(const TMediaFileReader& file);

// The length in ms as above; for MPEG audio from its frames (walked here
// when they must be). -1 when the reader does not vouch for one (a damaged
// file included). *streamOnly (when given) as TWaveInfo::StreamOnly.
int ReadWaveLength(const TMediaFileReader& file, bool* streamOnly = nullptr);

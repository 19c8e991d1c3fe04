#pragma once
// MPEG audio (MP3) files: the playing length from the frame headers, read
// with a bounded amount of work before anything is scanned at length.

#include <QtGlobal>

#include <atomic>

class TMediaFileReader;

// One MPEG audio frame header (MPEG-1, 2 and 2.5, layers I to III).
struct TMpegFrame {
    int Version = 0;    // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    int Layer = 0;      // 1 to 3
    int Bitrate = 0;    // kbit/s
    int SampleRate = 0; // Hz
    int Channels = 0;   // 1 or 2
    int Samples = 0;    // per channel in this frame
    int Length = 0;     // bytes, header and padding included
};

// Reads the 4 header bytes at p; false when they are not a frame header
// that a decoder takes (free-format and reserved values count as invalid).
bool ParseMpegFrame(const uchar* p, TMpegFrame* frame);

// The offset just past an ID3v2 tag at the start of the file, or 0.
qint64 Id3v2TagEnd(const TMediaFileReader& file);

// What the first bytes of a file tell about its length.
struct TMpegHead {
    bool Found = false;     // a run of consistent frames starts in the first 64 KB
    bool Vouched = false;   // ... right at the start: the player is sure to take it
    qint64 First = -1;      // offset of the first frame
    qint64 AudioEnd = 0;    // the file's size without the tags at its end
    TMpegFrame Frame;       // the first frame
    int LengthMs = -1;      // from a Xing/Info/VBRI header or the constant bitrate
    bool NeedsWalk = false; // the bitrate changes and no header counts the frames, or
                            // the header counts more frames than the file holds
    qint64 HeaderFrames = -1; // the frames a Xing/Info or VBRI header counts
    bool TagFrame = false;    // the first frame carries a Xing/Info header: it is not played
    // A LAME tag's encoder delay and padding, in samples (-1: no tag). The
    // player leaves them out, and the decoder's own delay with them.
    int EncoderDelay = -1;
    int EncoderPadding = -1;
};

// Reads the ID3v2 tag's size, a window after it and a few small windows
// further in: a bounded amount of work whatever the file holds. A file
// whose frames were found has LengthMs set, or NeedsWalk.
TMpegHead ReadMpegHead(const TMediaFileReader& file);
// The same for MPEG audio held in another container: the frames of the
// file's bytes from start up to end (the body of a RIFF WAVE data chunk).
TMpegHead ReadMpegHeadIn(const TMediaFileReader& file, qint64 start, qint64 end);

// The length of a found head that NeedsWalk: the samples of every frame
// from the first to the end of the audio, in ms. Reads the file once, in
// blocks; -1 when *cancel was set (it is looked at between two blocks).
int WalkMpegFrames(const TMediaFileReader& file, const TMpegHead& head,
                   const std::atomic<bool>* cancel = nullptr);

// The samples the player plays of decoded samples (those of every frame but
// a Xing/Info frame): without a LAME tag all of them; with one, those
// between the encoder's delay and its padding, and no more than the header
// counts (a file cut short loses its padding and the decoder's delay).
qint64 PlayedSamples(const TMpegHead& head, qint64 decoded);

// Both of the above: the length in ms (0 to INT_MAX), or -1 when no run of
// consistent MPEG audio frames begins in the first 64 KB after an ID3v2 tag.
// A Xing/Info or VBRI header gives the frame count where the file can hold
// that many frames; otherwise a file whose bitrate is the same at the start
// and at a few points inside is taken as constant bitrate (audio bytes and
// bitrate), and any other file is measured by walking all frames.
int ReadMpegLength(const TMediaFileReader& file);

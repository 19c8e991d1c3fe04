#include "Mp3File.h"

#include "MediaFile.h"

#include <climits>
#include <cstring>

namespace {

// The first frame is looked for only this far after the ID3v2 tag (as
// decoders do), so that a file that is no MPEG audio costs one small read.
constexpr qint64 SyncWindow = 64 * 1024;
// GStreamer's type finder looks for the sync only near the start and gives
// a frame behind junk ever less weight: the headers vouch that the player
// takes the file only when the first frame lies this close to the tag.
constexpr qint64 MaxLeadingJunk = 2048;
// Consecutive consistent frames that vouch for a stream, as many as the
// type finder wants before it is sure; a shorter run only counts when it
// reaches the end of the audio with at least MinShortRun audio frames.
constexpr int RunFrames = 5;
constexpr int MinShortRun = 2;
// The longest frame: layer II at 160 kbit/s and 8000 Hz (MPEG-2.5), 2881 bytes.
constexpr qint64 MaxFrameLength = 2881;
// What is read at a few points inside to tell a constant bitrate.
constexpr qint64 SampleWindow = 8 * 1024;
// The frame walk reads the file in blocks of this size.
constexpr qint64 WalkBlock = 1024 * 1024;
// The samples every MPEG audio decoder puts in front of the signal.
constexpr qint64 DecoderDelay = 529;

constexpr int Bitrates[2][3][16] = {
    // MPEG-1, layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5, layers I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int SampleRates[3] = {44100, 48000, 32000}; // MPEG-1; halved for 2, quartered for 2.5

bool SameStream(const TMpegFrame& a, const TMpegFrame& b) {
    return a.Version == b.Version && a.Layer == b.Layer && a.SampleRate == b.SampleRate;
}

int ClampMs(double ms) {
    return ms >= double(INT_MAX) ? INT_MAX : int(ms + 0.5);
}

// Bytes of the file at a fixed offset, with the frame parser's view on them.
struct TWindow {
    qint64 Start = 0;
    QByteArray Bytes;
    // The frame at the file offset at, if its header lies in the window.
    bool FrameAt(qint64 at, TMpegFrame* frame) const {
        const qint64 i = at - Start;
        return i >= 0 && i + 4 <= Bytes.size() &&
               ParseMpegFrame(reinterpret_cast<const uchar*>(Bytes.constData()) + i, frame);
    }
};

// Counts the frames of one stream (and one channel count) from at on, up to
// limit frames, each whole before end; *toEnd tells whether the run ends
// exactly at end.
int CountRun(const TWindow& w, qint64 at, qint64 end, int limit, bool* toEnd) {
    TMpegFrame first;
    TMpegFrame f;
    int count = 0;
    while (count < limit && w.FrameAt(at, &f) && at + f.Length <= end) {
        if (count == 0)
            first = f;
        else if (!SameStream(first, f) || f.Channels != first.Channels)
            break;
        ++count;
        at += f.Length;
    }
    *toEnd = count > 0 && at == end;
    return count;
}

// The file's size without an ID3v1 tag and an APEv2 tag at its end.
qint64 AudioEnd(const TMediaFileReader& file) {
    qint64 end = file.Size();
    if (end >= 128 && file.ReadAt(end - 128, 3) == "TAG")
        end -= 128;
    if (end >= 32) {
        const QByteArray footer = file.ReadAt(end - 32, 32);
        if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
            // The size counts the items and the footer; a header adds 32.
            const qint64 size = qint64(ReadLE32(footer.constData() + 12)) +
                                ((ReadLE32(footer.constData() + 20) & 0x80000000u) ? 32 : 0);
            if (size >= 32 && size <= end)
                end -= size;
        }
    }
    return end;
}

// What a Xing/Info or VBRI header in the first frame tells.
struct TVbrHeader {
    bool Found = false;  // the frame carries such a header
    bool Xing = false;   // ... a Xing/Info one: the frame is not played
    qint64 Frames = -1;  // the frames it counts (above 0), or -1
    qint64 Bytes = -1;   // the bytes it counts (above 0), or -1
    int Delay = -1;      // a LAME tag's encoder delay and padding, or -1
    int Padding = -1;
};

TVbrHeader ReadVbrHeader(const TWindow& w, qint64 at, const TMpegFrame& f) {
    TVbrHeader h;
    if (f.Layer != 3)
        return h;
    // Offsets in the window; every field is read only where it lies inside
    // the frame (and so inside the window).
    const qint64 frameEnd = qMin<qint64>(at + f.Length - w.Start, w.Bytes.size());
    const char* p = w.Bytes.constData();
    const auto has = [&](qint64 from, qint64 len) { return from + len <= frameEnd; };
    const auto positive = [](quint32 v) { return v > 0 ? qint64(v) : qint64(-1); };
    const int sideInfo = f.Version == 10 ? (f.Channels == 1 ? 17 : 32) : (f.Channels == 1 ? 9 : 17);
    qint64 x = at + 4 + sideInfo - w.Start;
    if (has(x, 8) && (std::memcmp(p + x, "Xing", 4) == 0 || std::memcmp(p + x, "Info", 4) == 0)) {
        h.Found = h.Xing = true;
        const quint32 flags = ReadBE32(p + x + 4);
        x += 8;
        const qint64 fields = (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) +
                              (flags & 8 ? 4 : 0);
        if (!has(x, fields))
            return h; // too short to be read: only the frame's role is known
        if (flags & 1) {
            h.Frames = positive(ReadBE32(p + x));
            x += 4;
        }
        if (flags & 2)
            h.Bytes = positive(ReadBE32(p + x));
        x += fields - (flags & 1 ? 4 : 0);
        // The LAME tag: its version string, then 12 bits of delay and 12
        // of padding 21 bytes in.
        if (has(x, 36) && std::memcmp(p + x, "LAME", 4) == 0) {
            const auto* u = reinterpret_cast<const uchar*>(p + x + 21);
            h.Delay = (u[0] << 4) | (u[1] >> 4);
            h.Padding = ((u[1] & 0x0F) << 8) | u[2];
        }
        return h;
    }
    const qint64 v = at + 4 + 32 - w.Start;
    if (has(v, 26) && std::memcmp(p + v, "VBRI", 4) == 0 && ReadBE32(p + v + 4) >> 16 == 1) {
        h.Found = true;
        h.Bytes = positive(ReadBE32(p + v + 10));
        h.Frames = positive(ReadBE32(p + v + 14));
    }
    return h;
}

// The shortest frame of the stream: the lowest bitrate, no padding slot.
qint64 ShortestFrame(const TMpegFrame& f) {
    const qint64 bitrate = Bitrates[f.Version == 10 ? 0 : 1][f.Layer - 1][1];
    return f.Layer == 1 ? 12 * bitrate * 1000 / f.SampleRate * 4
                        : f.Samples / 8 * bitrate * 1000 / f.SampleRate;
}

int SamplesToMs(qint64 samples, int rate) {
    return ClampMs(double(samples) * 1000.0 / rate);
}

// Whether the bitrate at a point inside differs from the first frame's: the
// first place in a small window where two frames of the stream follow each
// other is taken as a frame.
bool BitrateChangesAt(const TMediaFileReader& file, const TMpegHead& head, qint64 at) {
    TWindow w{at, file.ReadAt(at, qMin(SampleWindow + 2 * MaxFrameLength, head.AudioEnd - at))};
    TMpegFrame f;
    for (qint64 i = at; i < at + SampleWindow && i + 4 <= w.Start + w.Bytes.size(); ++i) {
        bool toEnd = false;
        if (w.FrameAt(i, &f) && SameStream(head.Frame, f) &&
            CountRun(w, i, head.AudioEnd, 2, &toEnd) == 2)
            return f.Bitrate != head.Frame.Bitrate;
    }
    return false;
}

} // namespace

qint64 Id3v2TagEnd(const TMediaFileReader& file) {
    const QByteArray h = file.ReadAt(0, 10);
    const auto* u = reinterpret_cast<const uchar*>(h.constData());
    if (h.size() < 10 || !h.startsWith("ID3") || u[3] == 0xFF || u[4] == 0xFF)
        return 0;
    if ((u[6] | u[7] | u[8] | u[9]) & 0x80)
        return 0; // not a synchsafe size: no tag GStreamer would skip either
    // 28 bits: at most 256 MB, plus header and footer.
    const qint64 size = (qint64(u[6]) << 21) | (u[7] << 14) | (u[8] << 7) | u[9];
    return 10 + size + ((u[5] & 0x10) ? 10 : 0);
}

bool ParseMpegFrame(const uchar* p, TMpegFrame* frame) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (p[3] & 3) == 2)
        return false;
    TMpegFrame f;
    f.Version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    f.Layer = 4 - layerBits;
    f.Bitrate = Bitrates[f.Version == 10 ? 0 : 1][f.Layer - 1][bitrateIndex];
    f.SampleRate = SampleRates[rateIndex] / (f.Version == 10 ? 1 : f.Version == 20 ? 2 : 4);
    f.Channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int padding = (p[2] >> 1) & 1;
    if (f.Layer == 1) {
        f.Samples = 384;
        f.Length = (12 * f.Bitrate * 1000 / f.SampleRate + padding) * 4;
    } else {
        f.Samples = f.Layer == 3 && f.Version != 10 ? 576 : 1152;
        f.Length = f.Samples / 8 * f.Bitrate * 1000 / f.SampleRate + padding;
    }
    *frame = f; // every valid header gives at least 24 bytes
    return true;
}

TMpegHead ReadMpegHead(const TMediaFileReader& file) {
    if (!file.IsOpen())
        return {};
    return ReadMpegHeadIn(file, Id3v2TagEnd(file), AudioEnd(file));
}

TMpegHead ReadMpegHeadIn(const TMediaFileReader& file, qint64 start, qint64 end) {
    TMpegHead head;
    head.AudioEnd = qMin(end, file.Size());
    if (!file.IsOpen() || start < 0 || start >= head.AudioEnd)
        return head;
    // The first frame within SyncWindow after the start that starts a run:
    // one read of at most 64 KB + 5 longest frames, and a few tries per 0xFF.
    const TWindow w{start, file.ReadAt(start, qMin(SyncWindow + RunFrames * MaxFrameLength,
                                                   head.AudioEnd - start))};
    const char* base = w.Bytes.constData();
    for (qint64 i = 0; i < qMin<qint64>(SyncWindow, w.Bytes.size()); ++i) {
        const void* sync = std::memchr(base + i, 0xFF, size_t(w.Bytes.size() - i));
        if (!sync)
            break;
        i = static_cast<const char*>(sync) - base;
        if (i >= SyncWindow)
            break;
        const qint64 at = start + i;
        bool toEnd = false;
        const int run = CountRun(w, at, head.AudioEnd, RunFrames, &toEnd);
        if (run == 0)
            continue;
        TMpegFrame first;
        w.FrameAt(at, &first);
        const TVbrHeader vbr = ReadVbrHeader(w, at, first);
        const int audioFrames = run - (vbr.Found ? 1 : 0);
        if (run < RunFrames && !(toEnd && audioFrames >= MinShortRun))
            continue;
        head.Found = true;
        head.Vouched = i <= MaxLeadingJunk;
        head.First = at;
        head.Frame = first;
        head.HeaderFrames = vbr.Frames;
        head.TagFrame = vbr.Xing;
        head.EncoderDelay = vbr.Delay;
        head.EncoderPadding = vbr.Padding;
        if (vbr.Frames > 0) {
            // A count the file cannot hold (a file cut short, or a header
            // that lies) is bounded by the frames that are there.
            const qint64 held = head.AudioEnd - at - (vbr.Xing ? first.Length : 0);
            if ((vbr.Bytes > 0 && vbr.Bytes > head.AudioEnd - at) ||
                vbr.Frames > held / ShortestFrame(first)) {
                head.NeedsWalk = true;
                return head;
            }
            head.LengthMs = SamplesToMs(PlayedSamples(head, vbr.Frames * first.Samples),
                                        first.SampleRate);
            return head;
        }
        // Bitrates that change within the run, or at a quarter, half and three
        // quarters of the audio, need the walk; else the bitrate is constant.
        TMpegFrame f;
        qint64 next = at;
        for (int n = 0; n < run && w.FrameAt(next, &f); ++n, next += f.Length)
            head.NeedsWalk |= f.Bitrate != first.Bitrate;
        for (int quarter = 1; quarter <= 3 && !head.NeedsWalk; ++quarter)
            head.NeedsWalk = BitrateChangesAt(file, head, at + (head.AudioEnd - at) / 4 * quarter);
        if (!head.NeedsWalk)
            head.LengthMs = ClampMs(double(head.AudioEnd - at) * 8.0 / first.Bitrate);
        return head;
    }
    return head;
}

int WalkMpegFrames(const TMediaFileReader& file, const TMpegHead& head,
                   const std::atomic<bool>* cancel) {
    if (!head.Found)
        return -1;
    // Every step moves on by a whole frame (24 bytes at least) or to the next
    // 0xFF byte, and every byte is read once (a header across two blocks
    // twice): the work grows with the file's size and nothing else.
    qint64 samples = 0;
    qint64 offset = head.First + (head.TagFrame ? head.Frame.Length : 0);
    TWindow w;
    while (offset + 4 <= head.AudioEnd) {
        if (offset + 4 > w.Start + w.Bytes.size()) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return -1;
            w.Start = offset;
            w.Bytes = file.ReadAt(offset, qMin(WalkBlock, head.AudioEnd - offset));
            if (w.Bytes.size() < 4)
                break; // a read error: count what came before
        }
        TMpegFrame f;
        if (w.FrameAt(offset, &f) && SameStream(head.Frame, f) &&
            offset + f.Length <= head.AudioEnd) {
            samples += f.Samples;
            offset += f.Length;
            continue;
        }
        // Junk: on to the next possible sync.
        const char* base = w.Bytes.constData();
        const qint64 from = offset + 1 - w.Start;
        const void* sync = std::memchr(base + from, 0xFF, size_t(w.Bytes.size() - from));
        offset = sync ? w.Start + (static_cast<const char*>(sync) - base) : w.Start + w.Bytes.size();
    }
    return SamplesToMs(PlayedSamples(head, samples), head.Frame.SampleRate);
}

qint64 PlayedSamples(const TMpegHead& head, qint64 decoded) {
    if (head.EncoderDelay < 0 || head.HeaderFrames <= 0)
        return decoded;
    // The parser clips from the encoder's delay plus the decoder's to the
    // header's count less the padding plus the decoder's delay.
    const qint64 start = qint64(head.EncoderDelay) + DecoderDelay;
    const qint64 end = head.HeaderFrames * head.Frame.Samples + DecoderDelay - head.EncoderPadding;
    return qMax<qint64>(0, qMin(decoded, end) - start);
}

int ReadMpegLength(const TMediaFileReader& file) {
    const TMpegHead head = ReadMpegHead(file);
    if (!head.Found)
        return -1;
    return head.NeedsWalk ? WalkMpegFrames(file, head) : head.LengthMs;
}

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

// The frame count of a Xing/Info or VBRI header in the first frame, or -1.
qint64 VbrFrameCount(const TWindow& w, qint64 at, const TMpegFrame& f, bool* isVbrFrame) {
    *isVbrFrame = false;
    if (f.Layer != 3)
        return -1;
    const int sideInfo = f.Version == 10 ? (f.Channels == 1 ? 17 : 32) : (f.Channels == 1 ? 9 : 17);
    const qint64 xing = at + 4 + sideInfo - w.Start;
    const char* p = w.Bytes.constData();
    if (xing + 12 <= f.Length + at - w.Start && xing + 12 <= w.Bytes.size() &&
        (std::memcmp(p + xing, "Xing", 4) == 0 || std::memcmp(p + xing, "Info", 4) == 0)) {
        *isVbrFrame = true;
        const bool hasFrames = ReadBE32(p + xing + 4) & 1;
        const quint32 frames = ReadBE32(p + xing + 8);
        return hasFrames && frames > 0 ? qint64(frames) : -1;
    }
    const qint64 vbri = at + 4 + 32 - w.Start;
    if (vbri + 18 <= f.Length + at - w.Start && vbri + 18 <= w.Bytes.size() &&
        std::memcmp(p + vbri, "VBRI", 4) == 0) {
        *isVbrFrame = true;
        const quint32 frames = ReadBE32(p + vbri + 14);
        return frames > 0 ? qint64(frames) : -1;
    }
    return -1;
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
    TMpegHead head;
    if (!file.IsOpen())
        return head;
    const qint64 tagEnd = Id3v2TagEnd(file);
    head.AudioEnd = AudioEnd(file);
    if (tagEnd >= head.AudioEnd)
        return head;
    // The first frame within SyncWindow after the tag that starts a run:
    // one read of at most 64 KB + 5 longest frames, and a few tries per 0xFF.
    const TWindow w{tagEnd, file.ReadAt(tagEnd, qMin(SyncWindow + RunFrames * MaxFrameLength,
                                                     head.AudioEnd - tagEnd))};
    const char* base = w.Bytes.constData();
    for (qint64 i = 0; i < qMin<qint64>(SyncWindow, w.Bytes.size()); ++i) {
        const void* sync = std::memchr(base + i, 0xFF, size_t(w.Bytes.size() - i));
        if (!sync)
            break;
        i = static_cast<const char*>(sync) - base;
        if (i >= SyncWindow)
            break;
        const qint64 at = tagEnd + i;
        bool toEnd = false;
        const int run = CountRun(w, at, head.AudioEnd, RunFrames, &toEnd);
        if (run == 0)
            continue;
        TMpegFrame first;
        w.FrameAt(at, &first);
        bool vbrFrame = false;
        const qint64 frames = VbrFrameCount(w, at, first, &vbrFrame);
        const int audioFrames = run - (vbrFrame ? 1 : 0);
        if (run < RunFrames && !(toEnd && audioFrames >= MinShortRun))
            continue;
        head.Found = true;
        head.Vouched = i <= MaxLeadingJunk;
        head.First = at;
        head.Frame = first;
        if (frames > 0) {
            head.LengthMs = ClampMs(double(frames) * first.Samples * 1000.0 / first.SampleRate);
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
    qint64 offset = head.First;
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
    return ClampMs(double(samples) * 1000.0 / head.Frame.SampleRate);
}

int ReadMpegLength(const TMediaFileReader& file) {
    const TMpegHead head = ReadMpegHead(file);
    if (!head.Found)
        return -1;
    return head.NeedsWalk ? WalkMpegFrames(file, head) : head.LengthMs;
}

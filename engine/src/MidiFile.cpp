#include "MidiFile.h"

#include "MediaFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

// Work and memory are linear in the size of the data, whatever it holds:
// every event takes at least 2 bytes, each step of a track's cursor consumes
// at least 1 byte or ends the track, and the tracks are merged through a heap
// of at most 65535 cursors (log k per event). Nothing is allocated per event:
// the events are read in place twice (once for the length, once more for the
// re-timed song), and the re-timed song is written into one buffer reserved
// up front for its largest possible size.

namespace {

// The largest value a variable-length quantity of 4 bytes holds.
constexpr quint32 MaxVarLen = 0x0FFFFFFF;

// Times are capped a little above the longest length a song can report.
constexpr qint64 MaxTimeUs = (qint64(INT_MAX) + 1) * 1000;

enum class TStep {
    Event,     // *event holds the next event
    End,       // the track ends: its end-of-track event, or no more bytes
    Malformed, // bytes that no Standard MIDI File holds
};

struct TEvent {
    quint64 Tick = 0;
    quint8 Status = 0;  // channel status (running status made explicit), F0, F7 or FF
    quint8 Data[2] = {}; // a channel event's data bytes
    quint8 MetaType = 0;
    const char* Body = nullptr; // sysex or meta event body
    quint32 Size = 0;           // its length
};

int ChannelDataBytes(quint8 status) {
    const quint8 kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// One MTrk body read event by event. A track that ends in the middle of an
// event (cut short, or its chunk claims more bytes than the file has) ends
// at its last complete event; bytes that break the grammar are malformed.
class TTrackCursor {
public:
    TTrackCursor(const char* p, qint64 n) : FP(p), FEnd(p + n) {}

    // The tick of the last event read, and at the end the track's end.
    quint64 Tick() const { return FTick; }

    TStep Next(TEvent* e) {
        if (FEnd - FP <= 0)
            return TStep::End; // no end-of-track event: the last event ends it
        quint32 delta;
        if (const TStep s = VarLen(&delta); s != TStep::Event)
            return s;
        quint8 status;
        if (!Byte(&status))
            return TStep::End;
        const quint64 tick = FTick + delta;
        if (status < 0xF0) {
            quint8 first;
            if (status < 0x80) {
                // Running status: this byte is the first data byte.
                if (FRunning == 0)
                    return TStep::Malformed;
                first = status;
                status = FRunning;
            } else if (!Byte(&first)) {
                return TStep::End;
            }
            quint8 second = 0;
            if (ChannelDataBytes(status) == 2 && !Byte(&second))
                return TStep::End;
            if (first >= 0x80 || second >= 0x80)
                return TStep::Malformed;
            FRunning = status;
            e->Status = status;
            e->Data[0] = first;
            e->Data[1] = second;
        } else if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
            // Running status survives meta and sysex events here: the
            // standard cancels it, but some files lean on it, and files that
            // follow the standard read the same either way.
            quint8 type = 0;
            if (status == 0xFF && !Byte(&type))
                return TStep::End;
            quint32 len;
            if (const TStep s = VarLen(&len); s != TStep::Event)
                return s;
            if (quint64(FEnd - FP) < len)
                return TStep::End;
            e->Status = status;
            e->MetaType = type;
            e->Body = FP;
            e->Size = len;
            FP += len;
            if (status == 0xFF && type == 0x2F) {
                FTick = tick;
                return TStep::End;
            }
        } else {
            return TStep::Malformed; // system common or real-time bytes
        }
        // At most MaxVarLen per event and fewer events than bytes: the tick
        // cannot leave 64 bits for any data below 64 GB.
        FTick = tick;
        e->Tick = tick;
        return TStep::Event;
    }

private:
    bool Byte(quint8* b) {
        if (FP >= FEnd)
            return false;
        *b = quint8(*FP++);
        return true;
    }
    // At most 4 bytes; a fifth is malformed, a value cut off ends the track.
    TStep VarLen(quint32* v) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            quint8 b;
            if (!Byte(&b))
                return TStep::End;
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *v = value;
                return TStep::Event;
            }
        }
        return TStep::Malformed;
    }

    const char* FP;
    const char* FEnd;
    quint64 FTick = 0;
    quint8 FRunning = 0;
};

struct TTrackSpan {
    const char* Data;
    qint64 Size;
};

// All tracks' events in song order: by tick, then by track, then in the
// track's own order. Keeps the clock of the tempo map (metrical timing) or
// of the frame rate (SMPTE timing) as it goes: a tempo change applies from
// its own tick on, and of several at one tick the last in song order wins.
class TSongWalker {
public:
    TSongWalker(const std::vector<TTrackSpan>& tracks, quint16 division) {
        if (division & 0x8000) {
            const int fps = -int(qint8(division >> 8));
            const int perFrame = division & 0xFF;
            // 29 stands for 29.97 drop-frame: 2997 frames per 100 s.
            FSmpteTicksPer100s = qint64(fps == 29 ? 2997 : fps * 100) * perFrame;
        } else {
            FDivision = division;
        }
        FCursors.reserve(tracks.size());
        FPending.resize(tracks.size());
        for (const TTrackSpan& t : tracks)
            FCursors.emplace_back(t.Data, t.Size);
        for (int i = 0; i < int(tracks.size()); ++i)
            if (Advance(i))
                FHeap.push_back({FPending[i].Tick, i});
        std::make_heap(FHeap.begin(), FHeap.end(), Later);
    }

    // The next event, valid until the next call; null when every track has
    // ended (or one holds malformed bytes). A tempo change takes effect once
    // the walk has moved past it.
    const TEvent* Next() {
        if (FLast >= 0) {
            // The track of the last event is on top of the heap: its next
            // event takes its place, or it leaves the heap.
            const TEvent& e = FPending[FLast];
            if (e.Status == 0xFF && e.MetaType == 0x51 && e.Size >= 3 && FDivision > 0)
                SetTempo(e);
            if (Advance(FLast)) {
                FHeap.front().Tick = FPending[FLast].Tick;
            } else {
                FHeap.front() = FHeap.back();
                FHeap.pop_back();
            }
            SiftDown();
            FLast = -1;
        }
        if (FMalformed || FHeap.empty())
            return nullptr;
        FLast = FHeap.front().Track;
        return &FPending[FLast];
    }

    bool Malformed() const { return FMalformed; }
    // After the walk: the tick at which the last track ends.
    quint64 EndTick() const { return FEndTick; }

    // The time of tick in us, for a tick no earlier than the last tempo
    // change walked; capped at MaxTimeUs.
    qint64 Microseconds(quint64 tick) const {
        __int128 scaled; // us * divisor
        qint64 divisor;
        if (FSmpteTicksPer100s > 0) {
            scaled = __int128(tick) * 100000000;
            divisor = FSmpteTicksPer100s;
        } else {
            scaled = FAcc + __int128(tick - FTempoTick) * FUsPerQuarter;
            divisor = FDivision;
        }
        // 64-bit division where the value allows: the common case, and much
        // cheaper than a 128-bit one.
        const __int128 us = scaled <= INT64_MAX ? qint64(scaled) / divisor : scaled / divisor;
        return us > MaxTimeUs ? MaxTimeUs : qint64(us);
    }

private:
    void SetTempo(const TEvent& e) {
        const auto* b = reinterpret_cast<const quint8*>(e.Body);
        const quint32 us = (quint32(b[0]) << 16) | (quint32(b[1]) << 8) | quint32(b[2]);
        if (us > 0) {
            FAcc += __int128(e.Tick - FTempoTick) * FUsPerQuarter;
            FTempoTick = e.Tick;
            FUsPerQuarter = us;
        }
    }

    struct THead {
        quint64 Tick;
        int Track;
    };
    // Heap order: the earliest tick, then the lowest track, on top.
    static bool Later(const THead& a, const THead& b) {
        return a.Tick != b.Tick ? a.Tick > b.Tick : a.Track > b.Track;
    }

    // Moves the heap's top down to its place (one track replaced by its
    // next event: log k steps, none for a single track).
    void SiftDown() {
        const size_t n = FHeap.size();
        size_t i = 0;
        for (;;) {
            size_t first = i;
            for (size_t c = 2 * i + 1; c < 2 * i + 3 && c < n; ++c)
                if (Later(FHeap[first], FHeap[c]))
                    first = c;
            if (first == i)
                return;
            std::swap(FHeap[i], FHeap[first]);
            i = first;
        }
    }

    // Reads the track's next event into FPending; false when it has none.
    bool Advance(int track) {
        switch (FCursors[track].Next(&FPending[track])) {
        case TStep::Event:
            return true;
        case TStep::End:
            FEndTick = std::max(FEndTick, FCursors[track].Tick());
            return false;
        case TStep::Malformed:
            FMalformed = true;
            return false;
        }
        return false;
    }

    std::vector<TTrackCursor> FCursors;
    std::vector<TEvent> FPending; // each track's next event
    std::vector<THead> FHeap;     // the tracks with a pending event
    int FLast = -1;               // the track of the event Next returned
    bool FMalformed = false;
    quint64 FEndTick = 0;

    int FDivision = 0;
    qint64 FSmpteTicksPer100s = 0;
    quint64 FTempoTick = 0;
    quint32 FUsPerQuarter = 500000; // 120 bpm until the first tempo event
    __int128 FAcc = 0;              // us * division at FTempoTick
};

int VarLenBytes(quint32 v) {
    return v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : 4;
}

void PutVarLen(QByteArray* out, quint32 v) {
    char buf[4];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while (v >>= 7)
        buf[n++] = char(0x80 | (v & 0x7F));
    while (n > 0)
        out->append(buf[--n]);
}

// An empty marker meta event: it only carries time.
constexpr char EmptyMarker[] = "\xFF\x06\x00";
// A song is at most INT_MAX ms long, so it needs at most this many of them.
constexpr int MaxFillers = INT_MAX / MaxVarLen;

// The delta time before an event. A gap longer than a 4-byte variable-length
// value holds (2^28 ms, 74.6 hours) is split: empty marker events every
// MaxVarLen ms carry the time across it.
void PutGap(QByteArray* out, quint32 ms) {
    while (ms > MaxVarLen) {
        PutVarLen(out, MaxVarLen);
        out->append(EmptyMarker, 3);
        ms -= MaxVarLen;
    }
    PutVarLen(out, ms);
}

// The time of an event in the re-timed song: whole ms, never past the end.
qint64 EventMs(qint64 timeUs, int lengthMs) {
    return std::min<qint64>((timeUs + 500) / 1000, lengthMs);
}

bool Kept(const TEvent& e) {
    return e.Status < 0xF0 || e.Status == 0xF0;
}

constexpr char TimedHeader[] = "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xF4"; // format 0, 1 track, 500
constexpr char TimedTempo[] = "\x00\xFF\x51\x03\x07\xA1\x20"; // 500000 us per quarter
constexpr char EndOfTrack[] = "\xFF\x2F\x00";

// Writes the song's channel and system-exclusive events into one track in
// which 1 tick is 1 ms. bound is the size the first walk worked out.
QByteArray TimedSong(const std::vector<TTrackSpan>& tracks, quint16 division, int lengthMs,
                     qint64 bound) {
    QByteArray out;
    out.reserve(bound);
    out.append(TimedHeader, 14);
    out.append("MTrk\0\0\0\0", 8); // size filled in below
    out.append(TimedTempo, 7);
    TSongWalker walker(tracks, division);
    qint64 now = 0;
    while (const TEvent* next = walker.Next()) {
        const TEvent& e = *next;
        if (!Kept(e))
            continue;
        const qint64 ms = EventMs(walker.Microseconds(e.Tick), lengthMs);
        PutGap(&out, quint32(ms - now));
        now = ms;
        if (e.Status < 0xF0) {
            out.append(char(e.Status)).append(char(e.Data[0]));
            if (ChannelDataBytes(e.Status) == 2)
                out.append(char(e.Data[1]));
        } else {
            out.append(char(0xF0));
            PutVarLen(&out, e.Size);
            out.append(e.Body, e.Size);
        }
    }
    PutGap(&out, quint32(lengthMs - now));
    out.append(EndOfTrack, 3);
    const qint64 trackSize = out.size() - 22;
    char* size = out.data() + 18;
    size[0] = char(trackSize >> 24), size[1] = char(trackSize >> 16);
    size[2] = char(trackSize >> 8), size[3] = char(trackSize);
    return out;
}

} // namespace

bool ParseMidiFile(const QByteArray& data, TMidiSong* song, bool withTimedEvents) {
    const char* p = data.constData();
    qint64 n = data.size();
    if (n >= 12 && data.startsWith("RIFF") && QByteArray(p + 8, 4) == "RMID") {
        // RIFF wrapper: the SMF is the body of the "data" chunk. Each chunk
        // moves on by at least 8 bytes.
        qint64 off = 12;
        bool found = false;
        while (off + 8 <= n) {
            const quint32 size = ReadLE32(p + off + 4);
            if (QByteArray(p + off, 4) == "data") {
                p += off + 8;
                n = qMin<qint64>(size, n - off - 8);
                found = true;
                break;
            }
            off += 8 + qint64(size) + (size & 1);
        }
        if (!found)
            return false;
    }
    if (n < 14 || QByteArray(p, 4) != "MThd")
        return false;
    const quint32 headerSize = ReadBE32(p + 4);
    if (headerSize < 6 || qint64(headerSize) > n - 8)
        return false;
    const int format = (quint8(p[8]) << 8) | quint8(p[9]);
    const int trackCount = (quint8(p[10]) << 8) | quint8(p[11]);
    const quint16 division = quint16((quint8(p[12]) << 8) | quint8(p[13]));
    if (format > 2 || trackCount == 0 || division == 0 ||
        (division & 0x8000 && (division & 0xFF) == 0))
        return false;

    // The chunks: at most trackCount tracks; each chunk moves on by at least
    // 8 bytes. A chunk that claims more than is left holds what is left.
    std::vector<TTrackSpan> tracks;
    qint64 off = 8 + qint64(headerSize);
    while (int(tracks.size()) < trackCount && off + 8 <= n) {
        const quint32 size = ReadBE32(p + off + 4);
        if (QByteArray(p + off, 4) == "MTrk")
            tracks.push_back({p + off + 8, qMin<qint64>(size, n - off - 8)});
        off += 8 + qint64(size);
    }
    if (tracks.empty())
        return false;

    // First walk: the end, the tempo map, and how large the re-timed song
    // can get (a delta time of at most 4 bytes before each event kept).
    TSongWalker walker(tracks, division);
    qint64 bound = 14 + 8 + 7 + MaxFillers * 7 + 4 + 3;
    while (const TEvent* e = walker.Next())
        if (Kept(*e))
            bound += 4 + (e->Status < 0xF0 ? 3 : 1 + VarLenBytes(e->Size) + qint64(e->Size));
    if (walker.Malformed())
        return false;
    const qint64 lengthMs = walker.Microseconds(walker.EndTick()) / 1000;
    song->LengthMs = lengthMs > INT_MAX ? INT_MAX : int(lengthMs);
    song->Timed = withTimedEvents ? TimedSong(tracks, division, song->LengthMs, bound)
                                  : QByteArray();
    return true;
}

#include "MidiFile.h"

#include "MediaFile.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct TEvent {
    quint32 Tick;
    int Track;
    int Seq;
    QByteArray Bytes; // status byte and data, or F0 + the sysex body
    qint64 TimeUs = 0;
};

struct TTempo {
    quint32 Tick;
    quint32 UsPerQuarter;
};

class TReader {
public:
    TReader(const char* p, qint64 n) : FP(p), FEnd(p + n) {}
    bool AtEnd() const { return FP >= FEnd; }
    bool Byte(quint8* b) {
        if (FP >= FEnd)
            return false;
        *b = quint8(*FP++);
        return true;
    }
    bool VarLen(quint32* v) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            quint8 b;
            if (!Byte(&b))
                return false;
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *v = value;
                return true;
            }
        }
        return false;
    }
    bool Take(quint32 n, const char** p) {
        if (quint64(FEnd - FP) < n)
            return false;
        *p = FP;
        FP += n;
        return true;
    }

private:
    const char* FP;
    const char* FEnd;
};

int ChannelDataBytes(quint8 status) {
    const quint8 kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one MTrk body; returns the tick of its end.
quint32 ReadTrack(const char* p, qint64 n, int track, bool keepEvents, std::vector<TEvent>* events,
                  std::vector<TTempo>* tempos) {
    TReader r(p, n);
    quint64 tick = 0;
    quint8 running = 0;
    int seq = 0;
    while (!r.AtEnd()) {
        quint32 delta;
        quint8 status;
        if (!r.VarLen(&delta) || !r.Byte(&status))
            break;
        const quint64 at = tick + delta;
        if (at > 0x7FFFFFFF)
            break;
        if (status < 0x80) {
            // Running status: this byte is the first data byte.
            if (running == 0)
                break;
            const int count = ChannelDataBytes(running);
            quint8 d2 = 0;
            if (count == 2 && (!r.Byte(&d2) || d2 >= 0x80))
                break;
            tick = at;
            if (keepEvents) {
                QByteArray b;
                b.append(char(running)).append(char(status));
                if (count == 2)
                    b.append(char(d2));
                events->push_back({quint32(tick), track, seq++, b});
            }
            continue;
        }
        if (status < 0xF0) {
            const int count = ChannelDataBytes(status);
            quint8 d1 = 0, d2 = 0;
            if (!r.Byte(&d1) || d1 >= 0x80 || (count == 2 && (!r.Byte(&d2) || d2 >= 0x80)))
                break;
            running = status;
            tick = at;
            if (keepEvents) {
                QByteArray b;
                b.append(char(status)).append(char(d1));
                if (count == 2)
                    b.append(char(d2));
                events->push_back({quint32(tick), track, seq++, b});
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            quint32 len;
            const char* body;
            if (!r.VarLen(&len) || !r.Take(len, &body))
                break;
            tick = at;
            if (keepEvents && status == 0xF0)
                events->push_back({quint32(tick), track, seq++,
                                   QByteArray(1, char(0xF0)) + QByteArray(body, len)});
            continue;
        }
        if (status == 0xFF) {
            quint8 type;
            quint32 len;
            const char* body;
            if (!r.Byte(&type) || !r.VarLen(&len) || !r.Take(len, &body))
                break;
            // Running status survives meta and sysex events here: the
            // standard cancels it, but some files lean on it, and files that
            // follow the standard read the same either way.
            tick = at;
            if (type == 0x2F)
                return quint32(tick);
            if (type == 0x51 && len >= 3) {
                const quint32 us = (quint32(quint8(body[0])) << 16) |
                                   (quint32(quint8(body[1])) << 8) | quint32(quint8(body[2]));
                if (us > 0)
                    tempos->push_back({quint32(tick), us});
            }
            continue;
        }
        break; // system common or real-time bytes have no place in a file
    }
    return quint32(tick);
}

void PutVarLen(QByteArray* out, quint32 v) {
    char buf[5];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while (v >>= 7)
        buf[n++] = char(0x80 | (v & 0x7F));
    while (n > 0)
        out->append(buf[--n]);
}

void PutBE32(QByteArray* out, quint32 v) {
    out->append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Converts ticks to microseconds through the tempo map (metrical timing) or
// the frame rate (SMPTE timing). Times are kept as exact fractions: the
// accumulated value is microseconds times the division.
class TTempoMap {
public:
    TTempoMap(quint16 division, std::vector<TTempo> tempos) {
        if (division & 0x8000) {
            const int fps = -int(qint8(division >> 8));
            const int perFrame = division & 0xFF;
            // 29 stands for 29.97 drop-frame: 2997 frames per 100 s.
            FSmpteTicksPer100s = qint64(fps == 29 ? 2997 : fps * 100) * perFrame;
            return;
        }
        FDivision = division;
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const TTempo& a, const TTempo& b) { return a.Tick < b.Tick; });
        FSegments.push_back({0, 500000, 0});
        for (const TTempo& t : tempos) {
            TSegment& last = FSegments.back();
            const __int128 acc = last.Acc + __int128(t.Tick - last.Tick) * last.UsPerQuarter;
            if (t.Tick == last.Tick)
                last.UsPerQuarter = t.UsPerQuarter; // the later one at a tick wins
            else
                FSegments.push_back({t.Tick, t.UsPerQuarter, acc});
        }
    }
    bool Valid() const { return FDivision > 0 || FSmpteTicksPer100s > 0; }

    qint64 Microseconds(quint32 tick) const {
        if (FSmpteTicksPer100s > 0)
            return qint64(__int128(tick) * 100000000 / FSmpteTicksPer100s);
        auto it = std::upper_bound(FSegments.begin(), FSegments.end(), tick,
                                   [](quint32 t, const TSegment& s) { return t < s.Tick; });
        const TSegment& s = *(it - 1);
        const __int128 acc = s.Acc + __int128(tick - s.Tick) * s.UsPerQuarter;
        return qint64(acc / FDivision);
    }

private:
    struct TSegment {
        quint32 Tick;
        quint32 UsPerQuarter;
        __int128 Acc; // us * division at Tick
    };
    int FDivision = 0;
    qint64 FSmpteTicksPer100s = 0;
    std::vector<TSegment> FSegments;
};

QByteArray TimedSong(std::vector<TEvent>& events, const TTempoMap& map, int lengthMs) {
    for (TEvent& e : events)
        e.TimeUs = map.Microseconds(e.Tick);
    std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) {
        if (a.TimeUs != b.TimeUs)
            return a.TimeUs < b.TimeUs;
        if (a.Track != b.Track)
            return a.Track < b.Track;
        return a.Seq < b.Seq;
    });
    QByteArray body;
    body.append("\x00\xFF\x51\x03\x07\xA1\x20", 7); // 500000 us per quarter
    qint64 now = 0;
    for (const TEvent& e : events) {
        const qint64 ms = qMin<qint64>((e.TimeUs + 500) / 1000, lengthMs);
        PutVarLen(&body, quint32(ms - now));
        now = ms;
        if (quint8(e.Bytes[0]) == 0xF0) {
            body.append(char(0xF0));
            PutVarLen(&body, quint32(e.Bytes.size() - 1));
            body.append(e.Bytes.constData() + 1, e.Bytes.size() - 1);
        } else {
            body.append(e.Bytes);
        }
    }
    PutVarLen(&body, quint32(lengthMs - now));
    body.append("\xFF\x2F\x00", 3);

    QByteArray out("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xF4", 14); // format 0, 1 track, 500
    out.append("MTrk");
    PutBE32(&out, quint32(body.size()));
    out.append(body);
    return out;
}

} // namespace

bool ParseMidiFile(const QByteArray& data, TMidiSong* song, bool withTimedEvents) {
    const char* p = data.constData();
    qint64 n = data.size();
    if (n >= 12 && data.startsWith("RIFF") && QByteArray(p + 8, 4) == "RMID") {
        // RIFF wrapper: the SMF is the body of the "data" chunk.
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

    std::vector<TEvent> events;
    std::vector<TTempo> tempos;
    quint32 endTick = 0;
    int tracks = 0;
    qint64 off = 8 + qint64(headerSize);
    while (tracks < trackCount && off + 8 <= n) {
        const quint32 size = ReadBE32(p + off + 4);
        const qint64 bodyLen = qMin<qint64>(size, n - off - 8);
        if (QByteArray(p + off, 4) == "MTrk") {
            endTick = qMax(endTick, ReadTrack(p + off + 8, bodyLen, tracks, withTimedEvents,
                                              &events, &tempos));
            ++tracks;
        }
        off += 8 + qint64(size);
    }
    if (tracks == 0)
        return false;

    const TTempoMap map(division, std::move(tempos));
    if (!map.Valid())
        return false;
    const qint64 lengthMs = map.Microseconds(endTick) / 1000;
    song->LengthMs = lengthMs > INT_MAX ? INT_MAX : int(lengthMs);
    song->Timed = withTimedEvents ? TimedSong(events, map, song->LengthMs) : QByteArray();
    return true;
}

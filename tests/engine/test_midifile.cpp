// The Standard MIDI File reader on its own: what it refuses as malformed,
// where a damaged track ends, gaps too long for one delta time of the
// re-timed song, and songs of millions of events. Every re-timed song must
// read back through the same reader with the same length.

#include "MediaFixture.h"
#include "MediaLength.h"
#include "MidiFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Fixtures;

namespace {

QByteArray BE32(quint32 v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// A track chunk around raw bytes, for bytes that TMidiEvent cannot express.
QByteArray RawTrack(const QByteArray& body) {
    return "MTrk" + BE32(quint32(body.size())) + body;
}

struct TTimedEvent {
    qint64 Ms;
    QByteArray Bytes;
};

// The channel and system-exclusive events of a re-timed song with their
// times, and the longest delta time in bytes. The song is our own output:
// one track, explicit status bytes, meta events only for time.
QList<TTimedEvent> Decode(const QByteArray& timed, int* longestDelta, qint64* endMs) {
    QList<TTimedEvent> events;
    *longestDelta = 0;
    *endMs = -1;
    const char* p = timed.constData() + 22;
    const char* end = timed.constData() + timed.size();
    qint64 now = 0;
    auto varLen = [&](int* bytes) {
        quint64 v = 0;
        *bytes = 0;
        while (p < end) {
            const quint8 b = quint8(*p++);
            ++*bytes;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return v;
    };
    while (p < end) {
        int bytes;
        now += qint64(varLen(&bytes));
        *longestDelta = qMax(*longestDelta, bytes);
        const quint8 status = quint8(*p);
        if (status == 0xFF) {
            const quint8 type = quint8(p[1]);
            p += 2;
            p += varLen(&bytes);
            if (type == 0x2F)
                *endMs = now;
        } else if (status == 0xF0) {
            const char* start = p++;
            p += varLen(&bytes);
            events.append({now, QByteArray(start, p - start)});
        } else {
            const int size = (status & 0xE0) == 0xC0 ? 2 : 3;
            events.append({now, QByteArray(p, size)});
            p += size;
        }
    }
    return events;
}

// The song, its re-timed form read back, and the re-timed form decoded.
struct TParsed {
    bool Ok = false;
    int LengthMs = -1;
    int ReadBackMs = -1;
    int LongestDelta = 0;
    qint64 EndMs = -1;
    QList<TTimedEvent> Events;
};
TParsed Parse(const QByteArray& bytes) {
    TParsed r;
    TMidiSong song;
    r.Ok = ParseMidiFile(bytes, &song, true);
    if (!r.Ok)
        return r;
    r.LengthMs = song.LengthMs;
    TMidiSong again;
    if (ParseMidiFile(song.Timed, &again, false))
        r.ReadBackMs = again.LengthMs;
    r.Events = Decode(song.Timed, &r.LongestDelta, &r.EndMs);
    return r;
}

} // namespace

class TestMidiFile : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    void initTestCase();
    void malformed_data();
    void malformed();
    void damagedTrackEnds_data();
    void damagedTrackEnds();
    void longGaps_data();
    void longGaps();
    void millionsOfEvents();
};

void TestMidiFile::initTestCase() {
    QVERIFY(FDir.isValid());
    ::alarm(120); // a reader that does not end fails here, not at the driver's timeout
}

// Bytes that no Standard MIDI File holds make the whole file malformed: the
// reader refuses it, and so do the probe and the player.
void TestMidiFile::malformed_data() {
    QTest::addColumn<QByteArray>("body"); // of the second of two tracks
    QTest::newRow("stray data byte, no running status") << QByteArray("\x00\x3C\x64", 3);
    QTest::newRow("stray data byte after a meta event") << QByteArray("\x00\xFF\x01\x00\x00\x3C", 6);
    QTest::newRow("status byte as note data") << QByteArray("\x00\x90\x3C\x90", 4);
    QTest::newRow("status byte as running-status data")
        << QByteArray("\x00\x90\x3C\x64\x10\x3C\xC0", 7);
    QTest::newRow("delta time of 5 bytes") << QByteArray("\x81\x80\x80\x80\x00\x90\x3C\x64", 8);
    QTest::newRow("meta length of 5 bytes") << QByteArray("\x00\xFF\x01\x81\x80\x80\x80\x00", 8);
    QTest::newRow("system common byte") << QByteArray("\x00\xF2\x00\x00", 4);
    QTest::newRow("real-time byte") << QByteArray("\x00\xF8", 2);
}

void TestMidiFile::malformed() {
    QFETCH(QByteArray, body);
    const QByteArray good = Track({{0, Note(60)}, {480, NoteOff(60)}, {0, EndOfTrack()}});
    const QByteArray bytes = Smf(1, 480, {good, RawTrack(body + QByteArray("\x00\xFF\x2F\x00", 4))});
    TMidiSong song;
    QVERIFY(!ParseMidiFile(bytes, &song, false));
    QVERIFY(!ParseMidiFile(bytes, &song, true));
    const QByteArray path = QFile::encodeName(FDir.path()) + "/bad.mid";
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(ProbeMediaLength(path), -1);
}

// A track that runs out of bytes in the middle of an event (cut short, or a
// chunk that claims more than the file holds) ends at its last complete
// event; one without an end-of-track event ends at its last event. A song
// that ends at its start has length 0: nothing to play.
void TestMidiFile::damagedTrackEnds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    const QByteArray track = Track({{0, Note(60)}, {480, NoteOff(60)}, {480, EndOfTrack()}});
    const QByteArray whole = Smf(0, 480, {track});
    QTest::newRow("whole") << whole << 1000;
    QTest::newRow("cut in the end event") << whole.left(whole.size() - 1) << 500;
    QTest::newRow("cut in a delta time") << whole.left(14 + 8 + 4 + 5 + 1) << 500;
    QTest::newRow("cut in note data") << whole.left(14 + 8 + 4 + 3) << 0;
    QTest::newRow("chunk claims 4 GB")
        << Smf(0, 480, {"MTrk" + BE32(0xFFFFFFFF) + track.mid(8, 9)}) << 500;
    QTest::newRow("sysex longer than the track")
        << Smf(0, 480, {RawTrack(QByteArray("\x00\x90\x3C\x64\x83\x60\x3C\x00\x00\xF0\x10\x7E", 12))})
        << 500;
    QTest::newRow("no end event") << Smf(0, 480, {Track({{0, Note(60)}, {960, NoteOff(60)}})})
                                  << 1000;
    QTest::newRow("empty track") << Smf(0, 480, {RawTrack({})}) << 0;
    QTest::newRow("end event only") << Smf(0, 480, {Track({{0, EndOfTrack()}})}) << 0;
}

void TestMidiFile::damagedTrackEnds() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    const TParsed r = Parse(bytes);
    QVERIFY(r.Ok);
    QCOMPARE(r.LengthMs, length);
    QCOMPARE(r.ReadBackMs, length);
    QCOMPARE(r.EndMs, qint64(length));
}

// Gaps of 2^28 ms (74.6 hours) and more do not fit one delta time of 4
// bytes: empty marker events carry the time across. The events stay at
// their times, the song reads back with its length, and no delta time has
// more than 4 bytes. Division 1: 1 tick is a quarter of usPerQuarter.
void TestMidiFile::longGaps_data() {
    QTest::addColumn<quint32>("usPerQuarter");
    QTest::addColumn<quint32>("ticks"); // from the note to its release
    QTest::addColumn<qint64>("gapMs");
    QTest::newRow("2^28 - 1 ms, the longest delta") << 1000u << 0x0FFFFFFFu << qint64(0x0FFFFFFF);
    QTest::newRow("2^28 ms") << 2000u << 0x08000000u << qint64(0x10000000);
    QTest::newRow("300 000 000 ms") << 1000000u << 300000u << qint64(300000000);
    QTest::newRow("2 147 483 000 ms, near the longest song") << 1000000u << 2147483u << qint64(2147483000);
}

void TestMidiFile::longGaps() {
    QFETCH(quint32, usPerQuarter);
    QFETCH(quint32, ticks);
    QFETCH(qint64, gapMs);
    // A note at 0, its release after the gap, and the end with it.
    const QByteArray bytes = Smf(0, 1,
                                 {Track({{0, Tempo(usPerQuarter)},
                                         {0, Note(60)},
                                         {ticks, NoteOff(60)},
                                         {0, EndOfTrack()}})});
    const TParsed r = Parse(bytes);
    QVERIFY(r.Ok);
    QCOMPARE(r.LengthMs, int(gapMs));
    QCOMPARE(r.ReadBackMs, int(gapMs));
    QVERIFY2(r.LongestDelta <= 4, qPrintable(QString::number(r.LongestDelta)));
    QCOMPARE(r.Events.size(), 2);
    QCOMPARE(r.Events[0].Ms, qint64(0));
    QCOMPARE(r.Events[1].Ms, gapMs);
    QCOMPARE(r.Events[1].Bytes, NoteOff(60));
}

// Two million events in 16 tracks, merged in time: the length, the number
// and order of the events in the re-timed song. (Time and memory: the
// benchmark bench_engine_midi.)
void TestMidiFile::millionsOfEvents() {
    constexpr int Tracks = 16;
    constexpr int PerTrack = 125000;
    QList<QByteArray> tracks;
    for (int t = 0; t < Tracks; ++t) {
        // Track t: a note on its channel every 2 ticks, released 1 tick later,
        // starting at tick t % 2: every track's events interleave.
        QByteArray body;
        body.reserve(PerTrack * 3 + 16);
        body.append(char(t % 2)).append(char(0x90 + t)).append(char(60)).append(char(100));
        for (int i = 1; i < PerTrack; ++i)
            body.append(char(1)).append(char(60)).append(char(i & 1 ? 0 : 100));
        body.append(char(0)).append(EndOfTrack());
        tracks.append(RawTrack(body));
    }
    // 480 ticks a quarter at 120 bpm; the last track's end at tick
    // 1 + 124999 = 125000: 125000 / 480 * 500 ms.
    const TParsed r = Parse(Smf(1, 480, tracks));
    QVERIFY(r.Ok);
    QCOMPARE(r.LengthMs, 130208);
    QCOMPARE(r.ReadBackMs, 130208);
    QCOMPARE(r.Events.size(), Tracks * PerTrack);
    qint64 last = 0;
    for (const TTimedEvent& e : r.Events) {
        QVERIFY(e.Ms >= last);
        last = e.Ms;
    }
    QCOMPARE(last, qint64(130208));
}

QTEST_GUILESS_MAIN(TestMidiFile)
#include "test_midifile.moc"

// The one length policy: the probe gives -1 exactly for the files the
// player refuses, on a table of damaged files; the MPEG header reader's work
// is bounded whatever the file holds; the probe keeps a window answering.

#include "LongWork.h"
#include "MediaFile.h"
#include "MediaPlan.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "Mp3File.h"
#include "PlaybackPipeline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

using namespace Fixtures;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes, 1152
// samples. All-zero side information decodes to silence.
constexpr int FrameBytes = 417;
QByteArray Frames(int count) {
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame.append(QByteArray(FrameBytes - 4, '\0'));
    return frame.repeated(count);
}

QByteArray BE32(quint32 v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// A frame carrying a Xing header that counts the frames after it and the
// bytes of all of them, its own included (as LAME counts).
QByteArray XingFrame(quint32 frames) {
    QByteArray f = Frames(1);
    f.replace(36, 16, "Xing" + BE32(3) + BE32(frames) + BE32((frames + 1) * FrameBytes));
    return f;
}

QByteArray Noise(qsizetype n, quint32 seed) {
    QByteArray bytes(n, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return bytes;
}

QByteArray Id3v2(quint32 bodySize) {
    const QByteArray size = QByteArray(1, char((bodySize >> 21) & 0x7F)) +
                            char((bodySize >> 14) & 0x7F) + char((bodySize >> 7) & 0x7F) +
                            char(bodySize & 0x7F);
    return QByteArray("ID3\x04\x00\x00", 6) + size + QByteArray(int(qMin(bodySize, 4096u)), '\0');
}

// Runs a GStreamer encoding pipeline (ending in a filesink named out) for a
// short test tone; false when an element is missing.
bool Encode(const QByteArray& path, const QByteArray& encoder) {
    InitGStreamer();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("audiotestsrc num-buffers=50 ! audio/x-raw,rate=44100,channels=1 ! " + encoder +
         " ! filesink name=out location=\"" + path + "\"")
            .constData(),
        &error);
    if (!pipeline || error) {
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    return RunToEnd(pipeline);
}

} // namespace

class TestMediaPlan : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const QByteArray& name) const {
        return QFile::encodeName(FDir.path()) + "/" + name;
    }
    void CheckAgreement(const QByteArray& path, int expected);

private slots:
    void initTestCase() { QVERIFY(FDir.isValid()); }
    void probeAgreesWithOpen_data();
    void probeAgreesWithOpen();
    void encodedDamage_data();
    void encodedDamage();
    void mpegHeadReadsBoundedAmount_data();
    void mpegHeadReadsBoundedAmount();
    void mpegLengthStaysInRange();
    void walkEqualsFrameCount();
    void rememberedWalkFollowsTheFile();
    void longWorkGivesUpOnPump();
    void pumpedProbeGivesUp();
    void decoderInstalled_data();
    void decoderInstalled();
};

// expected: the probe's length, -1 (refused), or 0 for "any length above 0"
// where only the player knows it.
void TestMediaPlan::CheckAgreement(const QByteArray& path, int expected) {
    const int probed = ProbeMediaLength(path);
    const int player = PlayerLength(path);
    QVERIFY2(probed == player,
             qPrintable(QStringLiteral("probe %1, player %2").arg(probed).arg(player)));
    if (expected == 0)
        QVERIFY2(probed > 0, qPrintable(QString::number(probed)));
    else
        QCOMPARE(probed, expected);
    int pumps = 0;
    const std::optional<int> pumped = ProbeMediaLength(path, [&] { return ++pumps > 0; });
    QVERIFY(pumped.has_value());
    QCOMPARE(*pumped, probed);
}

void TestMediaPlan::probeAgreesWithOpen_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    // Constant bitrate: the audio bytes at 128 kbit/s.
    const auto cbrMs = [](int frames) { return int(frames * FrameBytes * 8 / 128.0 + 0.5); };
    // MPEG: runs of frames the type finder takes, and those it does not.
    QTest::newRow("50 frames") << QByteArray("a.mp3") << Frames(50) << cbrMs(50);
    QTest::newRow("two frames, the whole file") << QByteArray("a.mp3") << Frames(2) << cbrMs(2);
    QTest::newRow("one frame") << QByteArray("a.mp3") << Frames(1) << -1;
    QTest::newRow("xing header and one frame") << QByteArray("a.mp3") << XingFrame(2) + Frames(1) << -1;
    QTest::newRow("xing header, cut in the next frame")
        << QByteArray("a.mp3") << (XingFrame(20) + Frames(19)).left(700) << -1;
    QTest::newRow("three frames, then noise")
        << QByteArray("a.mp3") << Frames(3) + Noise(20000, 1) << -1;
    QTest::newRow("six frames, then noise")
        << QByteArray("a.mp3") << Frames(6) + Noise(20000, 2) << 0;
    QTest::newRow("frames behind 1000 bytes of noise")
        << QByteArray("a.mp3") << Noise(1000, 3) + Frames(40) << 0;
    QTest::newRow("frames behind 6000 zero bytes")
        << QByteArray("a.mp3") << QByteArray(6000, '\0') + Frames(40) << 0;
    QTest::newRow("xing header counting 2^32-1 frames, ten held")
        << QByteArray("a.mp3") << XingFrame(0xFFFFFFFF) + Frames(10) << cbrMs(10);
    QTest::newRow("id3v2 tag and nothing else") << QByteArray("a.mp3") << Id3v2(100) << -1;
    QTest::newRow("id3v2 tag reaching past the end")
        << QByteArray("a.mp3") << Id3v2(0x0FFFFFFF) + Frames(10) << -1;
    QTest::newRow("id3v2 tag, frames") << QByteArray("a.mp3") << Id3v2(300) + Frames(20) << cbrMs(20);
    // Nothing that looks like media.
    QTest::newRow("zeros named mp3") << QByteArray("z.mp3") << QByteArray(20000, '\0') << -1;
    QTest::newRow("noise named mp3") << QByteArray("n.mp3") << Noise(30000, 4) << -1;
    QTest::newRow("noise named wav") << QByteArray("n.wav") << Noise(30000, 5) << -1;
    QTest::newRow("noise named mid") << QByteArray("n.mid") << Noise(30000, 6) << -1;
    QTest::newRow("text named mp3") << QByteArray("t.mp3")
                                    << QByteArray("Kein Ton, nur Text.\n").repeated(200) << -1;
    // MIDI files with nothing to play.
    QTest::newRow("midi: end of track only")
        << QByteArray("e.mid") << Smf(0, 480, {Track({{0, EndOfTrack()}})}) << -1;
    QTest::newRow("midi: stray data byte first")
        << QByteArray("s.mid")
        << Smf(0, 480, {Track({{0, QByteArray("\x3C\x64", 2)}, {480, EndOfTrack()}})}) << -1;
    QTest::newRow("midi: track cut in its first event")
        << QByteArray("c.mid")
        << Smf(0, 480, {Track({{0, Note(60)}, {480, EndOfTrack()}})}).left(14 + 8 + 2) << -1;
    QTest::newRow("midi: no notes, end after a beat")
        << QByteArray("q.mid") << Smf(0, 480, {Track({{480, EndOfTrack()}})}) << 500;
    // Wave and CD track files.
    QTest::newRow("wav: no samples") << QByteArray("w.wav") << WaveBytes([] {
        TWave w;
        w.Frames = 0;
        return w;
    }()) << -1;
    QTest::newRow("wav: cue chunk, left to the player") << QByteArray("w.wav") << WaveBytes([] {
        TWave w;
        w.AfterData = Chunk("cue ", QByteArray(4, '\0'));
        return w;
    }()) << 500;
    QTest::newRow("cda: no sectors") << QByteArray("Track01.cda") << CdaBytes(1, 0) << -1;
}

void TestMediaPlan::probeAgreesWithOpen() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    const QByteArray path = Path(name);
    QVERIFY(WriteFile(path, bytes));
    CheckAgreement(path, expected);
}

// Damage done to encoded files: a piece of the start of a real MP3, and
// media of another kind behind an MP3 name.
void TestMediaPlan::encodedDamage_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<int>("expected");
    QTest::newRow("first 700 bytes of an mp3 with a xing header") << QByteArray("xing700") << -1;
    QTest::newRow("first 1500 bytes of an mp3, then noise") << QByteArray("noise1500") << -1;
    QTest::newRow("ogg vorbis named mp3") << QByteArray("ogg") << 0;
}

void TestMediaPlan::encodedDamage() {
    QFETCH(QByteArray, damage);
    QFETCH(int, expected);
    const QByteArray path = Path("damaged.mp3");
    if (damage == "ogg") {
        if (!Encode(path, "vorbisenc ! oggmux"))
            QSKIP("GStreamer's Vorbis encoder is not installed");
    } else {
        TMp3 mp3;
        mp3.Ms = 2000;
        mp3.Xing = damage == "xing700";
        if (!EncodeMp3(path, mp3))
            QSKIP("GStreamer's LAME encoder is not installed");
        QFile f(QFile::decodeName(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        QVERIFY(WriteFile(path, damage == "xing700" ? whole.left(700)
                                                    : whole.left(1500) + Noise(30000, 7)));
    }
    CheckAgreement(path, expected);
}

// Files that are no MPEG audio, or only at their start, of any size: the
// head is read from a few small windows. The files are sparse (holes read
// as zeros), so they cost no disk space; a reader that scans them whole
// would run for minutes.
void TestMediaPlan::mpegHeadReadsBoundedAmount_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("zeros") << QByteArray();
    QTest::newRow("noise") << Noise(65536, 8);
    QTest::newRow("id3v2 tag, then zeros") << Id3v2(1000);
    QTest::newRow("frames, then zeros") << Frames(10);
}

void TestMediaPlan::mpegHeadReadsBoundedAmount() {
    QFETCH(QByteArray, start);
    const QByteArray path = Path("huge.mp3");
    QVERIFY(WriteFile(path, start));
    QCOMPARE(::truncate(path.constData(), 4LL << 30), 0); // 4 GB
    QElapsedTimer timer;
    timer.start();
    const TMpegHead head = ReadMpegHead(TMediaFileReader(path));
    // A guard against scanning, not a speed goal: a scan takes minutes.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    if (start.startsWith("\xFF")) {
        // Ten frames and then nothing: constant bitrate, 4 GB of it.
        QVERIFY(head.Vouched);
        QVERIFY(!head.NeedsWalk);
        QCOMPARE(head.LengthMs, int((4LL << 30) * 8 / 128));
    } else {
        QVERIFY(!head.Vouched);
        QCOMPARE(ProbeMediaLength(path), -1);
    }
    QVERIFY(timer.elapsed() < 10000);
    QFile::remove(QFile::decodeName(path));
}

// The contract: a length is -1 or 0 to INT_MAX, whatever the headers claim;
// a header that counts more frames than the file holds is bounded by the
// frames that are there (the header's own frame is not played).
void TestMediaPlan::mpegLengthStaysInRange() {
    const QByteArray path = Path("range.mp3");
    for (quint32 frames : {1u, 5u, 6u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        QVERIFY(WriteFile(path, XingFrame(frames) + Frames(5)));
        const int length = ReadMpegLength(TMediaFileReader(path));
        QCOMPARE(length, int(qMin(frames, 5u) * 1152 * 1000 / 44100.0 + 0.5));
    }
}

// Frames whose bitrate changes, with junk between them: the walk counts the
// samples of every whole frame, and the head tells that it must walk.
void TestMediaPlan::walkEqualsFrameCount() {
    QByteArray bytes;
    int frames = 0;
    for (int i = 0; i < 300; ++i) {
        // 128 and 160 kbit/s in turn: 417 and 522 bytes.
        const bool fast = (i / 7) % 2;
        QByteArray frame(fast ? "\xFF\xFB\xA0\x64" : "\xFF\xFB\x90\x64", 4);
        frame.append(QByteArray((fast ? 522 : 417) - 4, '\0'));
        bytes += frame;
        ++frames;
        if (i % 50 == 49)
            bytes += Noise(333, quint32(i)).replace('\xFF', '\x00');
    }
    const QByteArray path = Path("vbr.mp3");
    QVERIFY(WriteFile(path, bytes));
    const TMediaFileReader file(path);
    const TMpegHead head = ReadMpegHead(file);
    QVERIFY(head.Vouched);
    QVERIFY(head.NeedsWalk);
    const int expected = int(frames * 1152000.0 / 44100 + 0.5);
    QCOMPARE(WalkMpegFrames(file, head), expected);
    QCOMPARE(ReadMpegLength(file), expected);
    QCOMPARE(ProbeMediaLength(path), PlayerLength(path));
    QCOMPARE(ProbeMediaLength(path), expected);
    std::atomic<bool> cancelled{true};
    QCOMPARE(WalkMpegFrames(file, head, &cancelled), -1);
}

// The length of a walked file is remembered for the player's Open right
// after a probe; a file changed in place is walked anew.
void TestMediaPlan::rememberedWalkFollowsTheFile() {
    const auto vbr = [](int frames) {
        QByteArray bytes;
        for (int i = 0; i < frames; ++i)
            bytes += QByteArray(i % 2 ? "\xFF\xFB\xA0\x64" : "\xFF\xFB\x90\x64", 4) +
                     QByteArray((i % 2 ? 522 : 417) - 4, '\0');
        return bytes;
    };
    const QByteArray path = Path("changing.mp3");
    const auto ms = [](int frames) { return int(frames * 1152000.0 / 44100 + 0.5); };
    QVERIFY(WriteFile(path, vbr(40)));
    QCOMPARE(ProbeMediaLength(path), ms(40));
    QCOMPARE(PlayerLength(path), ms(40));
    // Same inode, new contents: longer, then as long but with other frames.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND);
    QVERIFY(fd >= 0);
    const QByteArray more = vbr(20);
    QCOMPARE(::write(fd, more.constData(), size_t(more.size())), ssize_t(more.size()));
    ::close(fd);
    QCOMPARE(ProbeMediaLength(path), ms(60));
    QCOMPARE(PlayerLength(path), ms(60));
}

// A job that runs until it is told to stop: the pump is called while it
// runs, and its false ends the job and every later Run.
void TestMediaPlan::longWorkGivesUpOnPump() {
    int pumps = 0;
    TLongWork work([&] { return ++pumps < 3; });
    bool sawCancel = false;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!work.Run([&](const std::atomic<bool>& cancel) {
        while (!cancel && timer.elapsed() < 10000)
            QThread::msleep(1);
        sawCancel = cancel;
    }));
    QVERIFY(sawCancel);
    QCOMPARE(pumps, 3);
    QVERIFY(work.GivenUp());
    bool ran = false;
    QVERIFY(!work.Run([&](const std::atomic<bool>&) { ran = true; }));
    QVERIFY(!ran);

    // Without a pump the job runs on the calling thread; exceptions pass.
    TLongWork now;
    const auto caller = QThread::currentThread();
    QVERIFY(now.Run([&](const std::atomic<bool>&) { QCOMPARE(QThread::currentThread(), caller); }));
    TLongWork pumped([] { return true; });
    QVERIFY_THROWS_EXCEPTION(int, pumped.Run([](const std::atomic<bool>&) { throw 7; }));
}

// A probe that has to walk the frames of a long file (bitrates that change,
// then 4 GB of nothing, a sparse file) calls the pump while it walks and
// ends when the pump says so; the walk's result is not remembered then.
void TestMediaPlan::pumpedProbeGivesUp() {
    QByteArray bytes;
    for (int i = 0; i < 6; ++i)
        bytes += QByteArray(i % 2 ? "\xFF\xFB\xA0\x64" : "\xFF\xFB\x90\x64", 4) +
                 QByteArray((i % 2 ? 522 : 417) - 4, '\0');
    const QByteArray path = Path("long.mp3");
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(::truncate(path.constData(), 4LL << 30), 0);
    int pumps = 0;
    QElapsedTimer timer;
    timer.start();
    const std::optional<int> given = ProbeMediaLength(path, [&] {
        ++pumps;
        return false;
    });
    QVERIFY(!given.has_value());
    QCOMPARE(pumps, 1);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Asked again, it walks again (and is given up again).
    pumps = 0;
    QVERIFY(!ProbeMediaLength(path, [&] { return ++pumps < 2; }).has_value());
    QCOMPARE(pumps, 2);
    QFile::remove(QFile::decodeName(path));
}

// The decoders a compressed wave file needs are looked up by the caps the
// wave parser gives them, with the decoders' own limits: the set-up installs
// those for ADPCM and GSM, none takes a block outside 64 to 8192 bytes, and
// none a format that no one decodes.
void TestMediaPlan::decoderInstalled_data() {
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<bool>("installed");
    const QByteArray dvi = "audio/x-adpcm, layout=(string)dvi, rate=(int)8000, channels=(int)1";
    QTest::newRow("IMA ADPCM") << dvi + ", block_align=(int)256" << true;
    QTest::newRow("IMA ADPCM, 32-byte blocks") << dvi + ", block_align=(int)32" << false;
    QTest::newRow("Microsoft ADPCM, stereo")
        << QByteArray("audio/x-adpcm, layout=(string)microsoft, rate=(int)22050, channels=(int)2, "
                      "block_align=(int)1024")
        << true;
    QTest::newRow("GSM") << QByteArray("audio/ms-gsm, rate=(int)8000, channels=(int)1") << true;
    QTest::newRow("GSM, stereo") << QByteArray("audio/ms-gsm, rate=(int)8000, channels=(int)2")
                                 << false;
    QTest::newRow("MPEG layer 3")
        << QByteArray("audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)44100, "
                      "channels=(int)2")
        << true;
    QTest::newRow("no such format") << QByteArray("audio/x-sonello-none") << false;
    QTest::newRow("not caps") << QByteArray("((") << false;
}

void TestMediaPlan::decoderInstalled() {
    QFETCH(QByteArray, caps);
    QFETCH(bool, installed);
    QCOMPARE(DecoderInstalled(caps), installed);
}

QTEST_GUILESS_MAIN(TestMediaPlan)
#include "test_mediaplan.moc"

// The wave header reader on chunk sizes that wrap 32-bit arithmetic and on
// files made of many chunks: it ends, and where it gives a length the player
// gives the same.

#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "WavFile.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

using namespace Fixtures;

namespace {

QByteArray LE32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A chunk header that claims size bytes, followed by only the bytes given.
QByteArray ClaimingChunk(const char* tag, quint32 size, const QByteArray& body) {
    return QByteArray(tag, 4) + LE32(size) + body;
}

} // namespace

class TestWavFile : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }

private slots:
    void initTestCase();
    void wrappingChunkSize_data();
    void wrappingChunkSize();
    void manyChunks();
    void oddChunks_data();
    void oddChunks();
    void streamedFileSeeks();
};

void TestWavFile::initTestCase() {
    QVERIFY(FDir.isValid());
    // A reader that loops for good fails the run here instead of at the
    // test driver's timeout.
    ::alarm(120);
}

// A chunk whose size plus header and pad byte is 2^32 (0xFFFFFFF7 and
// 0xFFFFFFF8) once took the walk back to the same offset for ever; 0xFFFFFFFF
// rounded up to 0 and sent it into the chunk's body. Sizes are taken in 64
// bits: the chunk reaches past the end of the file, and the walk ends there.
// Before the data, nothing is left to play; after a 1 s data chunk, a later
// 100 ms data chunk inside the claimed size is never reached, as GStreamer's
// parser does not reach it either.
void TestWavFile::wrappingChunkSize_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("header"); // what the header reader vouches for
    QTest::addColumn<int>("length"); // what the probe and the player say
    TWave second;
    second.Frames = 4410; // 100 ms
    const QByteArray secondData = WaveBytes(second).mid(36);
    for (quint32 size : {0xFFFFFFF6u, 0xFFFFFFF7u, 0xFFFFFFF8u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        for (const char* tag : {"abcd", "LIST"}) {
            // The 54-byte file: format, the chunk, 10 more bytes.
            TWave before;
            before.Frames = 0;
            const QByteArray body = QByteArray(tag) == "LIST" ? QByteArray("adtx") : QByteArray();
            const QByteArray small = WaveBytes(before).left(36) +
                                     ClaimingChunk(tag, size, body + QByteArray(10, '\0'))
                                         .left(18);
            QTest::addRow("%s %08X before the data", tag, size) << small << -1 << -1;

            TWave after; // 1 s, then the chunk, then a 100 ms data chunk
            after.Frames = 44100;
            after.AfterData = ClaimingChunk(tag, size, body + secondData);
            QTest::addRow("%s %08X after the data", tag, size)
                << WaveBytes(after) << 1000 << 1000;
        }
    }
}

void TestWavFile::wrappingChunkSize() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, header);
    QFETCH(int, length);
    const QByteArray path = Path("w.wav");
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(ReadWaveLength(TMediaFileReader(path)), header);
    QCOMPARE(ProbeMediaLength(path), length);
    QCOMPARE(PlayerLength(path), length);
}

// Thousands of empty chunks: the reader gives up after a bounded number of
// them (and leaves the length to the player); a handful is walked.
void TestWavFile::manyChunks() {
    const QByteArray path = Path("chunks.wav");
    TWave wave;
    wave.BeforeData = Chunk("JUNK", {}).repeated(20);
    QVERIFY(WriteFile(path, WaveBytes(wave)));
    QCOMPARE(ReadWaveLength(TMediaFileReader(path)), 500);
    wave.BeforeData.clear();
    wave.AfterData = Chunk("junk", {}).repeated(5000);
    QVERIFY(WriteFile(path, WaveBytes(wave)));
    QCOMPARE(ReadWaveLength(TMediaFileReader(path)), -1);
}

// A chunk of odd size is followed by a pad byte. sox writes an 8-bit mono
// file with an odd sample count that way; GStreamer's parser, reading the
// file at random, steps over the data without the pad byte, finds one byte
// left and plays nothing. Such files (and any that end in a few stray
// bytes) play, to their length.
void TestWavFile::oddChunks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("samples"); // played, at the capture's rate
    const auto wave = [](int rate, int channels, int bits, qint64 frames, const QByteArray& after) {
        TWave w;
        w.Rate = rate;
        w.Channels = channels;
        w.Bits = bits;
        w.Frames = frames;
        w.AfterData = after;
        return WaveBytes(w);
    };
    const QByteArray pad(1, '\0');
    const QByteArray info = Chunk("LIST", "INFOISFT" + LE32(5) + QByteArray("sox\0\0", 6));
    QTest::newRow("8-bit mono, 33075 samples, pad byte")
        << wave(11025, 1, 8, 33075, pad) << 3000 << qint64(132300);
    QTest::newRow("8-bit mono, odd, pad byte, a list after")
        << wave(11025, 1, 8, 33075, pad + info) << 3000 << qint64(132300);
    QTest::newRow("8-bit mono, cut to an odd size")
        << wave(11025, 1, 8, 33075, pad).left(44 + 19957) << 1810 << qint64(19957 * 4);
    QTest::newRow("24-bit mono, odd, pad byte")
        << wave(44100, 1, 24, 22051, pad) << 500 << qint64(22051);
    QTest::newRow("16-bit stereo, three stray bytes at the end")
        << wave(44100, 2, 16, 22050, "abc") << 500 << qint64(22050);
    QTest::newRow("16-bit stereo, a list, one stray byte")
        << wave(44100, 2, 16, 22050, info + "x") << 500 << qint64(22050);
}

void TestWavFile::oddChunks() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(qint64, samples);
    const QByteArray path = Path("odd.wav");
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(ReadWaveLength(TMediaFileReader(path)), length);
    QCOMPARE(ProbeMediaLength(path), length);
    QCOMPARE(PlayerLength(path), length);
    const qint64 played = PlayedSamples(path, Path("odd.raw")).size();
    // The resampler (11025 to 44100 Hz: four samples for one) may add or
    // drop a sample at either end.
    QVERIFY2(qAbs(played - samples) <= 4, qPrintable(QString::number(played)));
}

// The streamed file seeks: from the middle, the second half is played.
void TestWavFile::streamedFileSeeks() {
    const QByteArray path = Path("seek.wav");
    TWave w;
    w.Rate = 11025;
    w.Channels = 1;
    w.Bits = 8;
    w.Frames = 11025 * 2 + 1;
    w.AfterData = QByteArray(1, '\0');
    QVERIFY(WriteFile(path, WaveBytes(w)));
    const QByteArray capture = Path("seek.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, false);
        player.FileName = path;
        player.Open();
        QCOMPARE(player.Length(), 2000);
        player.SetPosition(1000);
        player.Play();
        QDeadlineTimer limit(10000);
        while (player.Mode() == mpPlaying && !limit.hasExpired())
            QThread::msleep(1);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), 2000);
    }
    const qint64 played = ReadRawSamples(capture).size();
    QVERIFY2(qAbs(played - 44100) <= 8, qPrintable(QString::number(played)));
}

QTEST_GUILESS_MAIN(TestWavFile)
#include "test_wavfile.moc"

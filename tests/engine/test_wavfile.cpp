// The wave header reader on chunk sizes that wrap 32-bit arithmetic and on
// files made of many chunks: it ends, and where it gives a length the player
// gives the same.

#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "WavFile.h"

#include <QTemporaryDir>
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

QTEST_GUILESS_MAIN(TestWavFile)
#include "test_wavfile.moc"

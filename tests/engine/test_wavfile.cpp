// The wave header reader on chunk sizes that wrap 32-bit arithmetic and on
// files made of many chunks: it ends, and where it gives a length the player
// gives the same.

#include "Exceptions.h"
#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "WavFile.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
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

QByteArray LE16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Riff(const QByteArray& chunks) {
    return "RIFF" + LE32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

// MPEG audio in a RIFF wrapper: a format chunk of tag 0x55 (with the 12
// bytes of MPEGLAYER3WAVEFORMAT), then the data chunk.
QByteArray MpegInRiff(const QByteArray& mp3, quint16 blockAlign, quint32 rate = 44100) {
    const QByteArray fmt = LE16(0x55) + LE16(2) + LE32(rate) + LE32(16000) + LE16(blockAlign) +
                           LE16(0) + LE16(12) + LE16(1) + LE32(2) + LE16(417) + LE16(1) +
                           LE16(1393);
    return Riff(Chunk("fmt ", fmt) + Chunk("data", mp3));
}

// The file with its format chunk (the first chunk, as sox writes it) made
// WAVE_FORMAT_EXTENSIBLE around the same format tag.
QByteArray Extensible(const QByteArray& wav) {
    const quint32 fmtSize = qFromLittleEndian<quint32>(wav.constData() + 16);
    const QByteArray plain = wav.mid(20, 16);
    const quint16 tag = qFromLittleEndian<quint16>(plain.constData());
    const quint16 channels = qFromLittleEndian<quint16>(plain.constData() + 2);
    const QByteArray guidSuffix("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    const QByteArray fmt = LE16(0xFFFE) + plain.mid(2) + LE16(22) + plain.mid(14, 2) +
                           LE32(channels == 1 ? 4 : 3) + LE16(tag) + guidSuffix;
    return Riff(Chunk("fmt ", fmt) + wav.mid(20 + fmtSize + (fmtSize & 1)));
}

// The bytes with a 16-bit or 32-bit field at offset set to v.
QByteArray With16(QByteArray b, int offset, quint16 v) {
    qToLittleEndian(v, b.data() + offset);
    return b;
}
QByteArray With32(QByteArray b, int offset, quint32 v) {
    qToLittleEndian(v, b.data() + offset);
    return b;
}

QByteArray ReadBytes(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWavFile : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }
    QByteArray Path(const QByteArray& name) const { return Path(name.constData()); }
    // A tone made by sox, then encoded by sox with the encoding options;
    // empty when sox fails.
    QByteArray SoxEncoded(const char* name, int rate, int channels, double seconds,
                          const QStringList& encoding) const;

private slots:
    void initTestCase();
    void wrappingChunkSize_data();
    void wrappingChunkSize();
    void manyChunks();
    void oddChunks_data();
    void oddChunks();
    void streamedFileSeeks();
    void compressed_data();
    void compressed();
    void compressedSeeks_data();
    void compressedSeeks();
    void damagedCompressed_data();
    void damagedCompressed();
};

QByteArray TestWavFile::SoxEncoded(const char* name, int rate, int channels, double seconds,
                                   const QStringList& encoding) const {
    const QByteArray source = Path(QByteArray(name) + "-source.wav");
    const QByteArray path = Path(QByteArray(name) + ".wav");
    const QStringList tone{
        "-n",   "-r", QString::number(rate),     "-c",    QString::number(channels),
        "-b",   "16", QFile::decodeName(source), "synth", QString::number(seconds),
        "sine", "440"};
    if (!Sox(tone) || !Sox(QStringList{QFile::decodeName(source)} + encoding +
                           QStringList{QFile::decodeName(path)}))
        return {};
    return path;
}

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
                                     ClaimingChunk(tag, size, body + QByteArray(10, '\0')).left(18);
            QTest::addRow("%s %08X before the data", tag, size) << small << -1 << -1;

            TWave after; // 1 s, then the chunk, then a 100 ms data chunk
            after.Frames = 44100;
            after.AfterData = ClaimingChunk(tag, size, body + secondData);
            QTest::addRow("%s %08X after the data", tag, size) << WaveBytes(after) << 1000 << 1000;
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

// Compressed files from real encoders: the header reader, the probe and the
// player give one length, within one block (or MPEG frame) of the reference
// (sox's reading of the file; for MPEG the tone given to lame, or what
// ffmpeg decodes of its own file), and the player plays that long. Where a
// fact chunk counts the samples, the length is its count, and the decoder
// plays on to the end of the last block.
void TestWavFile::compressed_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("reference"); // ms
    QTest::addColumn<int>("block");     // ms of audio in one block or frame
    const auto sox = [this](const char* name, int rate, int channels, const char* encoding,
                            int blockSamples) {
        const QByteArray path =
            SoxEncoded(name, rate, channels, 1.3, {"-e", QString::fromLatin1(encoding)});
        QTest::newRow(name) << path << (path.isEmpty() ? -1 : SoxLengthMs(path))
                            << blockSamples * 1000 / rate + 1;
    };
    sox("IMA ADPCM, mono, 8000 Hz", 8000, 1, "ima-adpcm", 505);
    sox("IMA ADPCM, stereo, 44100 Hz", 44100, 2, "ima-adpcm", 2041);
    sox("Microsoft ADPCM, mono, 8000 Hz", 8000, 1, "ms-adpcm", 500);
    sox("Microsoft ADPCM, stereo, 22050 Hz", 22050, 2, "ms-adpcm", 1012);
    sox("GSM 6.10", 8000, 1, "gsm-full-rate", 320);

    const QByteArray ima = SoxEncoded("ext", 11025, 1, 1.3, {"-e", "ima-adpcm"});
    const QByteArray extensible = Path("extensible.wav");
    QTest::newRow("IMA ADPCM in WAVE_FORMAT_EXTENSIBLE")
        << (!ima.isEmpty() && WriteFile(extensible, Extensible(ReadBytes(ima))) ? extensible
                                                                                : QByteArray())
        << (ima.isEmpty() ? -1 : SoxLengthMs(ima)) << 1017 * 1000 / 11025 + 1;

    // lame's frames (with its Xing/LAME header) in a RIFF wrapper: block
    // alignment 1, and 1152 with a data chunk of odd size.
    const QByteArray tone = SoxEncoded("tone", 44100, 2, 1.3, {});
    const QByteArray cbr = Path("cbr.mp3");
    const QByteArray vbr = Path("vbr.mp3");
    const bool lamed =
        !tone.isEmpty() && Lame({"-b", "96"}, tone, cbr) && Lame({"-V", "4"}, tone, vbr);
    const auto wrapped = [&](const char* name, const QByteArray& mp3, quint16 blockAlign,
                             int trim) {
        const QByteArray path = Path(QByteArray(name) + ".wav");
        QByteArray bytes = lamed ? ReadBytes(mp3) : QByteArray();
        bytes.chop(trim);
        QTest::newRow(name) << (lamed && WriteFile(path, MpegInRiff(bytes, blockAlign))
                                    ? path
                                    : QByteArray())
                            << 1300 << 1152 * 1000 / 44100 + 1;
    };
    wrapped("MPEG layer 3, lame, constant bitrate", cbr, 1, 0);
    wrapped("MPEG layer 3, lame, variable bitrate, 1152-byte blocks", vbr, 1152,
            ReadBytes(vbr).size() % 2 == 0 ? 1 : 0);
    QTest::newRow("MPEG layer 3, ffmpeg's own RIFF")
        << QByteArray(SONELLO_ENGINE_FIXTURES "/ffmpeg-mp3.wav") << 1567 << 576 * 1000 / 22050 + 1;
}

void TestWavFile::compressed() {
    QFETCH(QByteArray, path);
    QFETCH(int, reference);
    QFETCH(int, block);
    QVERIFY2(!path.isEmpty() && reference > 0, "the encoder did not make the file");
    const int header = ReadWaveLength(TMediaFileReader(path));
    QVERIFY2(qAbs(header - reference) <= block,
             qPrintable(QStringLiteral("header %1, reference %2").arg(header).arg(reference)));
    QCOMPARE(ProbeMediaLength(path), header);
    QCOMPARE(PlayerLength(path), header);
    const int played = int(PlayedSamples(path, Path("compressed.raw")).size() * 1000 / CaptureRate);
    QVERIFY2(played >= header - block && played <= header + block,
             qPrintable(QStringLiteral("played %1 of %2 ms").arg(played).arg(header)));
}

// A compressed file played from the middle: the position reads the time
// asked for at once, runs on from there, and what plays up to the natural
// end is the second half (within one block).
void TestWavFile::compressedSeeks_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("block"); // ms of audio in one block
    const auto sox = [this](const char* name, int rate, int channels, const char* encoding,
                            int blockSamples) {
        QTest::newRow(name) << SoxEncoded(name, rate, channels, 2,
                                          {"-e", QString::fromLatin1(encoding)})
                            << blockSamples * 1000 / rate + 1;
    };
    sox("IMA ADPCM, mono, 8000 Hz", 8000, 1, "ima-adpcm", 505);
    sox("IMA ADPCM, stereo, 8000 Hz", 8000, 2, "ima-adpcm", 505);
    sox("IMA ADPCM, mono, 44100 Hz", 44100, 1, "ima-adpcm", 2041);
    sox("IMA ADPCM, stereo, 44100 Hz", 44100, 2, "ima-adpcm", 2041);
    sox("Microsoft ADPCM, mono, 8000 Hz", 8000, 1, "ms-adpcm", 500);
    sox("Microsoft ADPCM, stereo, 8000 Hz", 8000, 2, "ms-adpcm", 500);
    sox("Microsoft ADPCM, mono, 44100 Hz", 44100, 1, "ms-adpcm", 2036);
    sox("Microsoft ADPCM, stereo, 44100 Hz", 44100, 2, "ms-adpcm", 2036);
    sox("GSM 6.10, 8000 Hz", 8000, 1, "gsm-full-rate", 320);
}

void TestWavFile::compressedSeeks() {
    QFETCH(QByteArray, path);
    QFETCH(int, block);
    QVERIFY2(!path.isEmpty(), "the encoder did not make the file");
    QCOMPARE(ProbeMediaLength(path), ReadWaveLength(TMediaFileReader(path)));
    const QByteArray capture = Path("seeks.raw");
    int length = 0, asked = 0;
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, false);
        player.FileName = path;
        player.Open();
        length = player.Length();
        QCOMPARE(length, ReadWaveLength(TMediaFileReader(path)));
        QVERIFY2(qAbs(length - SoxLengthMs(path)) <= block, qPrintable(QString::number(length)));
        asked = length / 2;
        player.SetPosition(asked);
        QVERIFY2(qAbs(player.Position() - asked) <= 1,
                 qPrintable(QString::number(player.Position())));
        player.Play();
        QDeadlineTimer limit(10000);
        int last = asked;
        bool backwards = false;
        while (player.Mode() == mpPlaying && !limit.hasExpired()) {
            const int now = player.Position();
            backwards |= now < last;
            last = now;
            QThread::msleep(1);
        }
        QVERIFY(!backwards);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), length);
    }
    const QList<qint16> samples = ReadRawSamples(capture);
    const int played = int(samples.size() * 1000 / CaptureRate);
    QVERIFY2(qAbs(played - (length - asked)) <= block,
             qPrintable(
                 QStringLiteral("played %1 ms after %2 of %3").arg(played).arg(asked).arg(length)));
    // Still sox's 440 Hz tone, decoded right from the block it starts in:
    // two swings a period through a band around 0 (wide enough that the
    // codec's noise at a crossing does not count twice; a decoder fed the
    // wrong bytes makes noise or silence).
    int crossings = 0;
    int side = 0; // -1 below the band, 1 above it, 0 not yet out of it
    for (qint16 sample : samples) {
        const int now = sample > 4096 ? 1 : sample < -4096 ? -1 : side;
        crossings += side != 0 && now != side;
        side = now;
    }
    const int expected = 2 * 440 * played / 1000;
    QVERIFY2(qAbs(crossings - expected) <= expected / 20 + 4,
             qPrintable(
                 QStringLiteral("%1 zero crossings, a tone has %2").arg(crossings).arg(expected)));
}

// Damaged compressed files: refused by the probe (-1) and by the player's
// Open with a reason, at once. Each is one sox or lame file with one thing
// broken.
void TestWavFile::damagedCompressed_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray ima = ReadBytes(SoxEncoded("d-ima", 8000, 1, 0.5, {"-e", "ima-adpcm"}));
    const QByteArray ms = ReadBytes(SoxEncoded("d-ms", 8000, 1, 0.5, {"-e", "ms-adpcm"}));
    const QByteArray gsm = ReadBytes(SoxEncoded("d-gsm", 8000, 1, 0.5, {"-e", "gsm-full-rate"}));
    QVERIFY(!ima.isEmpty() && !ms.isEmpty() && !gsm.isEmpty());
    // sox's layout: the format chunk's fields from byte 20 on (channels at
    // 22, rate 24, byte rate 28, block alignment 32); the data chunk last.
    const auto blocks = [](const QByteArray& wav, int headerByte, char value) {
        QByteArray b = wav;
        const qsizetype data = b.indexOf("data") + 8;
        for (qsizetype at = data + headerByte; at < b.size(); at += 256)
            b[at] = value;
        return b;
    };
    QTest::newRow("IMA, 3 channels") << With16(ima, 22, 3);
    QTest::newRow("IMA, 48-byte blocks, below the decoder's least") << With16(ima, 32, 48);
    QTest::newRow("IMA, 258-byte blocks, no whole groups") << With16(ima, 32, 258);
    QTest::newRow("IMA, rate 200000 Hz") << With32(ima, 24, 200000);
    QTest::newRow("IMA, every block's header broken") << blocks(ima, 3, '\xFF');
    QTest::newRow("Microsoft ADPCM, every block's predictor 9") << blocks(ms, 0, 9);
    QTest::newRow("Microsoft ADPCM, 0 channels") << With16(ms, 22, 0);
    QTest::newRow("GSM, 64-byte blocks") << With16(gsm, 32, 64);
    QTest::newRow("GSM, stereo") << With16(gsm, 22, 2);
    QTest::newRow("GSM, byte rate above a block a sample") << With32(gsm, 28, 0xFFFFFFFF);
    QTest::newRow("IMA, data shorter than a block") << ima.left(ima.indexOf("data") + 8 + 200);
    QTest::newRow("IMA, cut in the format chunk") << ima.left(30);
    QTest::newRow("MPEG, data without frames") << MpegInRiff(QByteArray(4000, '\x55'), 1);
    QTest::newRow("MPEG, zeros") << MpegInRiff(QByteArray(4000, '\0'), 1);
    QTest::newRow("MPEG, rate 96000 Hz")
        << With32(MpegInRiff(QByteArray(4000, '\x55'), 1), 24, 96000);
}

void TestWavFile::damagedCompressed() {
    QFETCH(QByteArray, bytes);
    const QByteArray path = Path("damaged.wav");
    QVERIFY(WriteFile(path, bytes));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ProbeMediaLength(path), -1);
    TMediaPlayer player;
    player.AudioSink = "fakesink";
    player.FileName = path;
    QString reason;
    try {
        player.Open();
    } catch (const EMCIDeviceError& e) {
        reason = e.Message;
    }
    QVERIFY2(!reason.isEmpty(), "the player opened the file");
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestWavFile)
#include "test_wavfile.moc"

// ProbeMediaLength: lengths from the headers of generated files, agreement
// with what the player reports for the same files, and bad input.

#include "MediaFixture.h"
#include "MediaFile.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "PlayerWait.h"
#include "WavFile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using namespace Fixtures;

namespace {

} // namespace

class TestMediaLength : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const QByteArray& name) const {
        return QFile::encodeName(FDir.path()) + "/" + name;
    }

private slots:
    void initTestCase() { QVERIFY(FDir.isValid()); }
    void wave_data();
    void wave();
    void mp3_data();
    void mp3();
    void lameTag_data();
    void lameTag();
    void midi_data();
    void midi();
    void probeAndPlayerAgree_data();
    void probeAndPlayerAgree();
    void cdTrack();
    void badInput_data();
    void badInput();
    void namesReachTheRightFile();
    void probingLeavesThePlayerAlone();
};

// The probe must give the player's length to the millisecond, including the
// cases in which GStreamer's parser cuts or extends the data chunk. Where the
// header reader vouches for a length, it is the player's; elsewhere the probe
// asks a player.
void TestMediaLength::wave_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("header"); // what the header reader vouches for; -1: nothing
    const auto wave = [](auto change) {
        TWave w;
        change(w);
        return WaveBytes(w);
    };
    QTest::newRow("16 bit stereo 44100") << wave([](TWave&) {}) << 500 << 500;
    QTest::newRow("8 bit mono 11025")
        << wave([](TWave& w) { w.Rate = 11025, w.Channels = 1, w.Bits = 8, w.Frames = 3308; })
        << 300 << 300;
    QTest::newRow("24 bit mono 48000")
        << wave([](TWave& w) { w.Rate = 48000, w.Channels = 1, w.Bits = 24, w.Frames = 20000; })
        << 416 << 416;
    QTest::newRow("float 32 bit") << wave([](TWave& w) {
        w.FormatTag = 3, w.Bits = 32, w.Frames = 13230;
    }) << 300 << 300;
    QTest::newRow("list chunk before data, junk after") << wave([](TWave& w) {
        w.BeforeData = Chunk("LIST", "INFOINAM\x05\x00\x00\x00Lied\x00");
        w.AfterData = Chunk("junk", "xyz");
    }) << 500 << 500;
    QTest::newRow("fact chunk before data")
        << wave([](TWave& w) { w.BeforeData = Chunk("fact", QByteArray("\x22\x56\x00\x00", 4)); })
        << 500 << 500;
    QTest::newRow("cue chunk after data, left to the player")
        << wave([](TWave& w) { w.AfterData = Chunk("cue ", QByteArray(4, '\0')); }) << 500 << -1;
    QTest::newRow("data size larger than the file")
        << wave([](TWave& w) { w.DataSizeField = 10000000; }) << 500 << 500;
    QTest::newRow("data size 0 means to the end")
        << wave([](TWave& w) { w.DataSizeField = 0; }) << 500 << 500;
    QTest::newRow("odd data size, trailing chunk") << wave([](TWave& w) {
        w.Channels = 1, w.Bits = 8, w.Rate = 8000, w.Frames = 2001;
        w.AfterData = QByteArray(1, '\0') + Chunk("LIST", "INFOICMT\x02\x00\x00\x00x\x00");
    }) << 250 << 250;
    QTest::newRow("truncated in the data") << wave([](TWave&) {}).left(44 + 4 * 4410) << 100 << 100;
    QTest::newRow("no samples") << wave([](TWave& w) { w.Frames = 0; }) << -1 << 0;
    QTest::newRow("no data chunk") << wave([](TWave&) {}).left(36) << -1 << -1;
}

void TestMediaLength::wave() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QFETCH(int, header);
    const QByteArray path = Path("w.wav");
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(ReadWaveLength(TMediaFileReader(path)), header);
    const int probed = ProbeMediaLength(path);
    QCOMPARE(probed, PlayerLength(path));
    QCOMPARE(probed, expected);
}

void TestMediaLength::mp3_data() {
    QTest::addColumn<QList<int>>("shape"); // rate, channels, ms, bitrate (0: VBR), Xing, ID3v2
    QTest::newRow("cbr 128") << QList<int>{44100, 2, 500, 128, 0, 0};
    QTest::newRow("cbr 128 xing") << QList<int>{44100, 2, 500, 128, 1, 0};
    QTest::newRow("vbr xing") << QList<int>{44100, 2, 800, 0, 1, 0};
    QTest::newRow("vbr without xing") << QList<int>{44100, 2, 800, 0, 0, 0};
    QTest::newRow("cbr id3v2") << QList<int>{44100, 2, 500, 128, 0, 1};
    QTest::newRow("mpeg 2 mono 22050") << QList<int>{22050, 1, 600, 32, 0, 1};
    QTest::newRow("mpeg 2.5 8000") << QList<int>{8000, 1, 1000, 16, 0, 0};
}

// Within 60 ms of the player, and within 60 ms of the audio actually decoded
// (a Xing header made by GStreamer's xingmux also counts its own frame).
void TestMediaLength::mp3() {
    QFETCH(QList<int>, shape);
    TMp3 mp3;
    mp3.Rate = shape[0];
    mp3.Channels = shape[1];
    mp3.Ms = shape[2];
    mp3.Bitrate = shape[3];
    mp3.Xing = shape[4];
    mp3.Id3 = shape[5];
    const QByteArray path = Path("m.mp3");
    if (!EncodeMp3(path, mp3))
        QSKIP("GStreamer's LAME encoder is not installed");
    const int probed = ProbeMediaLength(path);
    const int player = PlayerLength(path);
    QVERIFY2(player > 0 && qAbs(probed - player) <= 60,
             qPrintable(QStringLiteral("%1 %2").arg(probed).arg(player)));

    const int decodedMs =
        int(PlayedSamples(path, Path("decoded.raw")).size() * 1000 / CaptureRate);
    const int frameMs = (mp3.Rate >= 32000 ? 1152 : 576) * 1000 / mp3.Rate;
    QVERIFY2(qAbs(probed - decodedMs) <= 60 + (mp3.Xing ? frameMs : 0),
             qPrintable(QStringLiteral("probed %1, decoded %2").arg(probed).arg(decodedMs)));
}

// Files from the lame program carry a LAME tag with the encoder's delay and
// padding: the length is the tone's own 3.700 s (163,170 samples), not the
// 3,736 ms of whole frames, and exactly that much is played. A file cut
// short keeps the header of the whole file: its length is what is left,
// and the player plays just that.
void TestMediaLength::lameTag_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("keep"); // bytes kept of the file (0: all)
    QTest::newRow("cbr") << QStringList{"-b", "128"} << 0;
    QTest::newRow("abr") << QStringList{"--abr", "128"} << 0;
    QTest::newRow("vbr") << QStringList{"-V", "4"} << 0;
    QTest::newRow("cbr, id3 tags") << QStringList{"-b", "128", "--add-id3v2", "--tt", "Ton"} << 0;
    QTest::newRow("mpeg 2, 22050 Hz mono") << QStringList{"-b", "64", "-m", "m", "--resample",
                                                           "22.05"} << 0;
    QTest::newRow("cbr cut to 20 kB") << QStringList{"-b", "128"} << 20000;
    QTest::newRow("vbr cut to 6 kB") << QStringList{"-V", "4"} << 6000;
}

void TestMediaLength::lameTag() {
    QFETCH(QStringList, options);
    QFETCH(int, keep);
    constexpr int ToneFrames = 163170; // 3.700 s at 44100 Hz
    TWave tone;
    tone.Frames = ToneFrames;
    const QByteArray wav = Path("tone.wav");
    const QByteArray path = Path("tone.mp3");
    QVERIFY(WriteFile(wav, WaveBytes(tone)));
    QVERIFY2(Lame(options, wav, path), "lame (a Debian package) must be installed");
    if (keep > 0)
        QCOMPARE(::truncate(path.constData(), keep), 0);

    const int probed = ProbeMediaLength(path);
    QCOMPARE(PlayerLength(path), probed);
    const qsizetype played = PlayedSamples(path, Path("played.raw")).size();
    if (keep == 0) {
        QCOMPARE(probed, 3700);
        // Resampling from 22050 Hz may add or drop a sample at either end.
        QVERIFY2(qAbs(played - ToneFrames) <= 2, qPrintable(QString::number(played)));
    } else {
        QVERIFY2(probed > 0 && probed < 3000, qPrintable(QString::number(probed)));
        QVERIFY2(qAbs(played * 1000.0 / CaptureRate - probed) <= 1.0,
                 qPrintable(QStringLiteral("probed %1, played %2").arg(probed).arg(played)));
    }
}

// The tempo map: every tempo change applies from its own tick on, wherever
// it stands. Expected values worked out by hand.
void TestMediaLength::midi_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    // Tempo track: 120 bpm, at tick 480 twice as fast, at 960 a quarter of that.
    const QByteArray tempoTrack =
        Track({{0, Tempo(500000)}, {480, Tempo(250000)}, {480, Tempo(1000000)}, {0, EndOfTrack()}});
    // 500 + 250 ms to tick 960, then 240 ticks of 2.0833 ms: 1250 ms.
    const QByteArray notes = Track({{0, Note(60)}, {720, NoteOff(60)}, {480, EndOfTrack()}});
    QTest::newRow("format 1, tempo track") << Smf(1, 480, {tempoTrack, notes}) << 1250;
    QTest::newRow("format 0, tempo inline") << Smf(0, 480,
                                                   {Track({{0, Tempo(500000)},
                                                           {0, Note(60)},
                                                           {480, Tempo(250000)},
                                                           {480, Tempo(1000000)},
                                                           {240, NoteOff(60)},
                                                           {0, EndOfTrack()}})})
                                            << 1250;
    QTest::newRow("tempo change in a later track")
        << Smf(1, 96,
               {Track({{192, Note(60)}, {0, EndOfTrack()}}),
                Track({{96, Tempo(1000000)}, {0, EndOfTrack()}})})
        << 1500; // 96 ticks at 500 ms + 96 ticks at 1000 ms
    QTest::newRow("default tempo 120 bpm")
        << Smf(0, 100, {Track({{0, Note(60)}, {150, EndOfTrack()}})}) << 750;
    QTest::newRow("smpte 25 fps, 40 ticks per frame") // 1000 ticks a second
        << Smf(0, quint16(0xE728),
               {Track({{0, Tempo(250000)}, {0, Note(60)}, {1234, EndOfTrack()}})})
        << 1234;
    QTest::newRow("running status, sysex")
        << Smf(0, 480,
               {Track({{0, QByteArray("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)},
                       {0, QByteArray("\x90\x3C\x64", 3)},
                       {240, QByteArray("\x3C\x00", 2)},
                       {240, QByteArray("\x3E\x64", 2)},
                       {480, EndOfTrack()}})})
        << 1000;
    QTest::newRow("track without end event")
        << Smf(0, 480, {Track({{0, Note(60)}, {960, NoteOff(60)}})}) << 1000;
    QTest::newRow("track cut short")
        << Smf(0, 480, {Track({{0, Note(60)}, {480, NoteOff(60)}, {480, EndOfTrack()}})})
               .left(14 + 8 + 4 + 4 + 2)
        << 500;
    QTest::newRow("riff rmid") << QByteArray("RIFF") + QByteArray("\x00\x00\x00\x00", 4) + "RMID" +
                                      Chunk("data",
                                            Smf(0, 480,
                                                {Track({{0, Note(60)}, {480, EndOfTrack()}})}))
                               << 500;
    QTest::newRow("no tracks") << Smf(1, 480, {}) << -1;
    QTest::newRow("division 0") << Smf(0, 0, {Track({{0, Note(60)}, {480, EndOfTrack()}})}) << -1;
    QTest::newRow("header only") << QByteArray("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14)
                                 << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
}

void TestMediaLength::midi() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    const QByteArray path = Path("s.mid");
    QVERIFY(WriteFile(path, bytes));
    QCOMPARE(ProbeMediaLength(path), expected);
}

// Files on which the probe and the player once decided differently, or
// both refused a valid file: each is opened by both, or refused by both.
// A LIST chunk that claims more than the file holds ends at the end of the
// file, as GStreamer's parser takes it, and swallows the data chunk (sox and
// ffmpeg find no data chunk in it either).
void TestMediaLength::probeAndPlayerAgree_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: the file at name
    QTest::addColumn<int>("expected");
    QTest::newRow("ffmpeg's MPEG layer 3 in RIFF, data of odd size")
        << QByteArray(SONELLO_ENGINE_FIXTURES "/ffmpeg-mp3.wav") << QByteArray() << 1567;
    QList<TMidiEvent> chord(20000, {0, Note(60)});
    chord.append({480, EndOfTrack()});
    QTest::newRow("MIDI, 20000 note-ons at tick 0")
        << QByteArray("chord.mid") << Smf(0, 480, {Track(chord)}) << 500;
    const auto listBeforeData = [](quint32 size) {
        TWave w;
        w.BeforeData = QByteArray("LIST", 4) + QByteArray(4, '\0') + "INFO";
        qToLittleEndian(size, w.BeforeData.data() + 4);
        return WaveBytes(w);
    };
    QTest::newRow("LIST of 0xFFFFFFF0 bytes before the data")
        << QByteArray("list.wav") << listBeforeData(0xFFFFFFF0) << -1;
    QTest::newRow("LIST of 0x80000004 bytes before the data")
        << QByteArray("list.wav") << listBeforeData(0x80000004) << -1;
    QTest::newRow("LIST of 3 bytes before the data")
        << QByteArray("list.wav") << listBeforeData(3) << -1;
    QTest::newRow("LIST of its type only before the data")
        << QByteArray("list.wav") << listBeforeData(4) << 500;
}

void TestMediaLength::probeAndPlayerAgree() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QByteArray path = name;
    if (!bytes.isEmpty()) {
        path = Path(name);
        QVERIFY(WriteFile(path, bytes));
    }
    QCOMPARE(PlayerLength(path), expected);
    QCOMPARE(ProbeMediaLength(path), expected);
}

void TestMediaLength::cdTrack() {
    // 2:40.40 = 160.5 s = 12037.5 sectors; sectors / 75 s, whole ms.
    const QByteArray path = Path("Track05.cda");
    QVERIFY(WriteFile(path, CdaBytes(5, 12038)));
    QCOMPARE(ProbeMediaLength(path), 160506);
    QVERIFY(WriteFile(path, CdaBytes(5, 75)));
    QCOMPARE(ProbeMediaLength(path), 1000);
    // A header saying nothing is there is left to the drive, and without a
    // drive with that disc the file does not open.
    if (!QFile::exists("/dev/cdrom") && !QFile::exists("/dev/sr0")) {
        QVERIFY(WriteFile(path, CdaBytes(5, 0)));
        QCOMPARE(ProbeMediaLength(path), -1);
    }
    QVERIFY(WriteFile(path, CdaBytes(5, 75).left(40)));
    QCOMPARE(ProbeMediaLength(path), -1);
}

void TestMediaLength::badInput_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("random bytes named mp3") << QByteArray("noise.mp3");
    QTest::newRow("wav cut in the header") << QByteArray("cut.wav");
    QTest::newRow("empty mid") << QByteArray("empty.mid");
    QTest::newRow("text named wav") << QByteArray("text.wav");
    QTest::newRow("fifo named mp3") << QByteArray("fifo.mp3");
    QTest::newRow("device named mp3") << QByteArray("zero.mp3");
    QTest::newRow("folder named wav") << QByteArray("folder.wav");
    QTest::newRow("deleted before probing") << QByteArray("gone.wav");
    QTest::newRow("no read permission") << QByteArray("secret.wav");
}

void TestMediaLength::badInput() {
    QFETCH(QByteArray, name);
    const QByteArray path = Path(name);
    QByteArray noise(20000, '\0');
    quint32 x = 99;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    if (name == "noise.mp3")
        QVERIFY(WriteFile(path, noise));
    else if (name == "cut.wav")
        QVERIFY(WriteFile(path, WaveBytes(TWave()).left(30)));
    else if (name == "empty.mid")
        QVERIFY(WriteFile(path, QByteArray("")));
    else if (name == "text.wav")
        QVERIFY(WriteFile(path, QByteArray("RIFF? Nein, nur Text.\n").repeated(100)));
    else if (name == "fifo.mp3")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (name == "zero.mp3")
        QVERIFY(QFile::link("/dev/zero", QFile::decodeName(path)));
    else if (name == "folder.wav")
        QVERIFY(QDir().mkpath(QFile::decodeName(path)));
    else if (name == "gone.wav") {
        QVERIFY(WriteFile(path, WaveBytes(TWave())));
        QVERIFY(QFile::remove(QFile::decodeName(path)));
    } else if (name == "secret.wav") {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(WriteFile(path, WaveBytes(TWave())));
        QCOMPARE(::chmod(path.constData(), 0), 0);
    }
    QCOMPARE(ProbeMediaLength(path), -1);
    QCOMPARE(PlayerLength(path), -1);
}

// URIs built by hand go wrong on these names; each file has its own length,
// so a mix-up shows.
void TestMediaLength::namesReachTheRightFile() {
    const QList<QByteArray> names = {"a b.wav",           "a%20b.wav",      "a#b.wav",
                                     "a?b=c.wav",         "100%.wav",       "%41.wav",
                                     "\xC4rger \xFC.wav", "caf\xC3\xA9.wav"};
    for (int i = 0; i < names.size(); ++i) {
        TWave w;
        w.Frames = 4410 * (i + 1); // 100 ms steps
        QVERIFY(WriteFile(Path(names[i]), WaveBytes(w)));
    }
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray path = Path(names[i]);
        QCOMPARE(ProbeMediaLength(path), 100 * (i + 1));
        QCOMPARE(PlayerLength(path), 100 * (i + 1));
    }
    for (const QByteArray& name : names)
        ::unlink(Path(name).constData()); // QTemporaryDir cannot name all of them
}

void TestMediaLength::probingLeavesThePlayerAlone() {
    constexpr int LongMs = 60000; // longer than any stall while the probes run
    QVERIFY(WriteLongWave(Path("long.wav"), TWave(), LongMs));
    QVERIFY(WriteFile(Path("other.wav"), WaveBytes(TWave())));
    QVERIFY(
        WriteFile(Path("other.mid"), Smf(0, 480, {Track({{0, Note(60)}, {480, EndOfTrack()}})})));
    QVERIFY(WriteFile(Path("broken.mp3"), QByteArray(3000, '\x55')));

    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    player.FileName = Path("long.wav");
    player.Open();
    player.Play();
    QVERIFY(PollUntil([&] { return player.Position() >= 100; }, 5000));
    const int before = player.Position();
    QCOMPARE(ProbeMediaLength(Path("other.wav")), 500);
    QCOMPARE(ProbeMediaLength(Path("other.mid")), 500);
    QCOMPARE(ProbeMediaLength(Path("broken.mp3")), -1);
    QCOMPARE(ProbeMediaLength(Path("long.wav")), LongMs);
    QCOMPARE(player.Mode(), mpPlaying);
    QVERIFY(player.Position() >= before);
    QCOMPARE(player.FileName, Path("long.wav"));
    QCOMPARE(player.Length(), LongMs);
    // And it still plays to its end.
    player.SetPosition(LongMs - 300);
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.Play();
    const QString end = EndsInTime(player, sincePlay, 300);
    QVERIFY2(end.isEmpty(), qPrintable(end));
}

QTEST_GUILESS_MAIN(TestMediaLength)
#include "test_medialength.moc"

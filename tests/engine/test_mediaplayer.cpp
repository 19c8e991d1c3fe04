// TMediaPlayer on a real GStreamer pipeline. Audio goes to a fake sink that
// keeps real time, or through wavenc into a file so that what was played can
// be checked sample by sample.

#include "Exceptions.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "PlaybackPipeline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace Fixtures;

namespace {

const QByteArray RealTimeSink = "fakesink sync=true";

// Polls like the program's 1 ms timer until the player leaves mpPlaying.
void WaitWhilePlaying(TMediaPlayer& player, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (player.Mode() == mpPlaying && timer.elapsed() < timeoutMs)
        QThread::msleep(1);
}

} // namespace

class TestMediaPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }

    // Plays in real time into a file of raw samples. The sample values of
    // stamp.wav are their own indices, so the file shows what was played.
    QByteArray CaptureSink(const char* name) const { return RawCaptureSink(Path(name), true); }

private slots:
    void initTestCase();
    void notOpen_data();
    void notOpen();
    void openRestsAtStart();
    void pauseAndContinuePlayEverySampleOnce();
    void seekWhilePlayingJumpsToTarget_data();
    void seekWhilePlayingJumpsToTarget();
    void stopKeepsFileAndPosition();
    void seekOutsideLengthIsIgnored();
    void naturalEnd_data();
    void naturalEnd();
    void playAtEndStaysThereUntilRewound();
    void openFailures_data();
    void openFailures();
    void defaultOutputThatPlaysNothingIsRefused();
};

void TestMediaPlayer::initTestCase() {
    QVERIFY(FDir.isValid());
    LoadMidiSynth(); // as the program loads it at its start
    TWave wave; // 500 ms stereo 16 bit
    QVERIFY(WriteFile(Path("tone.wav"), WaveBytes(wave)));
    TWave mono8;
    mono8.Rate = 11025;
    mono8.Channels = 1;
    mono8.Bits = 8;
    mono8.Frames = 3308; // 300.04 ms
    QVERIFY(WriteFile(Path("mono8.wav"), WaveBytes(mono8)));

    // 600 ms, mono, every sample holding its own index.
    TWave stamp;
    stamp.Channels = 1;
    stamp.Frames = 26460;
    stamp.Stamped = true;
    QVERIFY(WriteFile(Path("stamp.wav"), WaveBytes(stamp)));

    // 600 ms of MIDI: one note, then silence up to the end of the track.
    QVERIFY(WriteFile(Path("song.mid"), Smf(0, 480,
                                            {Track({{0, Tempo(500000)},
                                                    {0, QByteArray("\x90\x3C\x64", 3)},
                                                    {240, QByteArray("\x80\x3C\x40", 3)},
                                                    {336, EndOfTrack()}})})));
}

void TestMediaPlayer::notOpen_data() {
    QTest::addColumn<int>("operation");
    QTest::newRow("Play") << 0;
    QTest::newRow("PauseOnly") << 1;
    QTest::newRow("Stop") << 2;
    QTest::newRow("SetPosition") << 3;
    QTest::newRow("Length") << 4;
}

void TestMediaPlayer::notOpen() {
    QFETCH(int, operation);
    TMediaPlayer player;
    player.FileName = Path("tone.wav"); // named but never opened
    QString message;
    try {
        switch (operation) {
        case 0:
            player.Play();
            break;
        case 1:
            player.PauseOnly();
            break;
        case 2:
            player.Stop();
            break;
        case 3:
            player.SetPosition(0);
            break;
        case 4:
            player.Length();
            break;
        }
    } catch (const EMCIDeviceError& e) {
        message = e.Message;
    }
    QCOMPARE(message, QStringLiteral("Kein MCI-Gerät geöffnet"));
    // What the poll reads with nothing open, and a Close that has nothing to do.
    QCOMPARE(player.Mode(), mpNotReady);
    QCOMPARE(player.Position(), 0);
    player.Close();
}

void TestMediaPlayer::openRestsAtStart() {
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("tone.wav");
    player.Open();
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 0);
    QCOMPARE(player.Length(), 500);

    // A second Open replaces the first file, also while it plays.
    player.Play();
    QThread::msleep(50);
    player.FileName = Path("mono8.wav");
    player.Open();
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 0);
    QCOMPARE(player.Length(), 300);
}

void TestMediaPlayer::pauseAndContinuePlayEverySampleOnce() {
    const QByteArray out = Path("paused.wav");
    {
        TMediaPlayer player;
        player.AudioSink = CaptureSink("paused.wav");
        player.FileName = Path("stamp.wav");
        player.Open();
        QCOMPARE(player.Length(), 600);
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        QThread::msleep(150);
        QVERIFY(player.Position() >= 150 - 30);

        player.PauseOnly();
        QCOMPARE(player.Mode(), mpPaused);
        const int pausedAt = player.Position();
        QVERIFY(pausedAt > 0 && pausedAt < 600);
        QThread::msleep(120);
        QCOMPARE(player.Position(), pausedAt);
        QCOMPARE(player.Mode(), mpPaused);

        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        QThread::msleep(50);
        const int position = player.Position();
        QVERIFY2(position >= pausedAt + 50 && position <= pausedAt + sincePlay.elapsed() + 1,
                 qPrintable(QStringLiteral("%1 after %2").arg(position).arg(pausedAt)));
        WaitWhilePlaying(player);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), 600);
    }
    const QList<qint16> played = ReadRawSamples(out);
    QCOMPARE(played.size(), 26460);
    for (int i = 0; i < played.size(); ++i)
        if (played[i] != qint16(i))
            QFAIL(qPrintable(QStringLiteral("sample %1 holds %2").arg(i).arg(played[i])));
}

void TestMediaPlayer::seekWhilePlayingJumpsToTarget_data() {
    QTest::addColumn<bool>("pauseFirst");
    QTest::newRow("playing") << false;
    QTest::newRow("paused") << true;
}

void TestMediaPlayer::seekWhilePlayingJumpsToTarget() {
    QFETCH(bool, pauseFirst);
    const QByteArray out = Path("seek.wav");
    {
        TMediaPlayer player;
        player.AudioSink = CaptureSink("seek.wav");
        player.FileName = Path("stamp.wav");
        player.Open();
        player.Play();
        QThread::msleep(100);
        if (pauseFirst)
            player.PauseOnly();
        player.SetPosition(450);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), 450);
        QThread::msleep(50);
        QCOMPARE(player.Position(), 450);
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        QThread::msleep(50);
        // The position runs on from the target with the clock.
        const int position = player.Position();
        QVERIFY2(position >= 450 + 50 && position <= 450 + sincePlay.elapsed() + 1,
                 qPrintable(QString::number(position)));
        WaitWhilePlaying(player);
        QCOMPARE(player.Position(), 600);
    }
    // What follows the seek is exactly 450 ms onwards, to the end. (The
    // capture file may have been cut at the seek's flush; whatever came
    // before it runs from the start without a gap.)
    const QList<qint16> played = ReadRawSamples(out);
    QVERIFY(!played.isEmpty());
    int tail = 0;
    for (int i = 1; i < played.size(); ++i)
        if (played[i] != qint16(played[i - 1] + 1)) {
            QCOMPARE(tail, 0);
            tail = i;
        }
    if (tail > 0)
        QCOMPARE(played.first(), qint16(0));
    QCOMPARE(played[tail], qint16(450 * 441 / 10));
    QCOMPARE(played.last(), qint16(26459));
}

void TestMediaPlayer::stopKeepsFileAndPosition() {
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("tone.wav");
    player.Open();
    player.Play();
    QThread::msleep(100);
    player.Stop();
    QCOMPARE(player.Mode(), mpStopped);
    const int stoppedAt = player.Position();
    QVERIFY(stoppedAt > 0 && stoppedAt < 500);
    QThread::msleep(50);
    QCOMPARE(player.Position(), stoppedAt);
    QCOMPARE(player.Length(), 500);
    player.SetPosition(0);
    QCOMPARE(player.Position(), 0);
    QCOMPARE(player.Mode(), mpStopped);
}

void TestMediaPlayer::seekOutsideLengthIsIgnored() {
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("tone.wav");
    player.Open();
    player.SetPosition(200);
    player.SetPosition(-1);
    QCOMPARE(player.Position(), 200);
    player.SetPosition(501);
    QCOMPARE(player.Position(), 200);
    QCOMPARE(player.Mode(), mpStopped);
}

void TestMediaPlayer::naturalEnd_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<int>>("mp3");
    QTest::newRow("wav 16 bit stereo") << QByteArray("tone.wav") << QList<int>();
    QTest::newRow("wav 8 bit mono 11025 Hz") << QByteArray("mono8.wav") << QList<int>();
    QTest::newRow("midi") << QByteArray("song.mid") << QList<int>();
    // MP3: {rate, channels, bitrate (0: VBR), Xing, ID3v2}
    QTest::newRow("mp3 cbr") << QByteArray("cbr.mp3") << QList<int>{44100, 2, 128, 0, 0};
    QTest::newRow("mp3 cbr xing") << QByteArray("cbrx.mp3") << QList<int>{44100, 2, 128, 1, 0};
    QTest::newRow("mp3 vbr no xing") << QByteArray("vbr.mp3") << QList<int>{44100, 2, 0, 0, 0};
    QTest::newRow("mp3 cbr id3 22050 mono")
        << QByteArray("id3.mp3") << QList<int>{22050, 1, 32, 0, 1};
}

void TestMediaPlayer::naturalEnd() {
    QFETCH(QByteArray, name);
    QFETCH(QList<int>, mp3);
    const QByteArray path = Path(name.constData());
    if (!mp3.isEmpty()) {
        const QList<int>& p = mp3;
        TMp3 shape;
        shape.Rate = p[0];
        shape.Channels = p[1];
        shape.Bitrate = p[2];
        shape.Xing = p[3];
        shape.Id3 = p[4];
        if (!EncodeMp3(path, shape))
            QSKIP("GStreamer's LAME encoder is not installed");
    }
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = path;
    player.Open();
    const int length = player.Length();
    QVERIFY(length > 250);
    QElapsedTimer timer;
    timer.start();
    player.Play();
    int last = 0;
    while (player.Mode() == mpPlaying && timer.elapsed() < 10000) {
        const int position = player.Position();
        QVERIFY(position >= last);
        QVERIFY(position <= length);
        last = position;
        QThread::msleep(1);
    }
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), player.Length());
    // It really played: the end came no earlier than the audio allows.
    QVERIFY2(timer.elapsed() >= length - 100, qPrintable(QString::number(timer.elapsed())));
}

void TestMediaPlayer::playAtEndStaysThereUntilRewound() {
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("mono8.wav");
    player.Open();
    player.SetPosition(300);
    QCOMPARE(player.Position(), player.Length());
    player.Play();
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 300);

    player.SetPosition(0);
    player.Play();
    QCOMPARE(player.Mode(), mpPlaying);
    WaitWhilePlaying(player);
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 300);
}

void TestMediaPlayer::openFailures_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QByteArray noise(4096, '\0');
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    QTest::newRow("missing") << QByteArray("missing.wav") << QByteArray();
    QTest::newRow("empty") << QByteArray("empty.mp3") << QByteArray("");
    QTest::newRow("random bytes") << QByteArray("noise.mp3") << noise;
    QTest::newRow("text named wav")
        << QByteArray("text.wav") << QByteArray("Dies ist keine Musik.\n").repeated(50);
    QTest::newRow("wav cut in the header") << QByteArray("cut.wav") << WaveBytes(TWave()).left(30);
    QTest::newRow("midi without tracks") << QByteArray("notracks.mid") << Smf(1, 480, {});
    QTest::newRow("fifo") << QByteArray("fifo.mp3") << QByteArray("fifo");
    QTest::newRow("folder") << QByteArray("folder.wav") << QByteArray("folder");
    QTest::newRow("character device") << QByteArray("zero.mp3") << QByteArray("/dev/zero");
    if (!QFile::exists("/dev/cdrom") && !QFile::exists("/dev/sr0"))
        QTest::newRow("cd track without a drive")
            << QByteArray("Track01.cda") << CdaBytes(1, 75 * 200);
}

void TestMediaPlayer::openFailures() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    const QByteArray path = Path(name.constData());
    if (name.startsWith("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (name.startsWith("folder"))
        QVERIFY(QDir().mkpath(QFile::decodeName(path)));
    else if (name.startsWith("zero"))
        QVERIFY(QFile::link(QString::fromLatin1(content), QFile::decodeName(path)));
    else if (!content.isNull())
        QVERIFY(WriteFile(path, content));

    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("tone.wav");
    player.Open();
    player.Play();

    player.FileName = path;
    QString message;
    try {
        player.Open();
    } catch (const EMCIDeviceError& e) {
        message = e.Message;
    }
    QVERIFY2(!message.isEmpty(), "Open succeeded");
    // The file that played before is closed as well.
    QCOMPARE(player.Mode(), mpNotReady);
    QCOMPARE(player.Position(), 0);
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Length());
}

// Without a sound server or card, autoaudiosink quietly plays into a fake
// sink. Taking every real audio sink out of its choice makes that happen here
// too; Open must refuse instead of pretending to play.
void TestMediaPlayer::defaultOutputThatPlaysNothingIsRefused() {
    InitGStreamer();
    GList* factories = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_NONE);
    for (GList* f = factories; f; f = f->next)
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f->data), GST_RANK_NONE);
    gst_plugin_feature_list_free(factories);

    TMediaPlayer player; // AudioSink left empty, as the program leaves it
    player.FileName = Path("tone.wav");
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Open());
    QCOMPARE(player.Mode(), mpNotReady);
}

QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "test_mediaplayer.moc"

// TMediaPlayer on a real GStreamer pipeline. Audio goes to a fake sink that
// keeps real time, or through wavenc into a file so that what was played can
// be checked sample by sample.

#include "Exceptions.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "PlaybackPipeline.h"
#include "PlayerWait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

#include <sys/stat.h>

#include <atomic>
#include <memory>

using namespace Fixtures;

namespace {

const QByteArray RealTimeSink = "fakesink sync=true";

// long.wav: long enough that no stall of a loaded machine reaches its end.
constexpr int LongMs = 60000;
// stamp.wav: every sample holds its own index (modulo 2^16).
constexpr int StampMs = 2000;
constexpr int StampFrames = StampMs * 441 / 10;
// next.wav and other.wav: stamped as well, 1.5 s and 1 s.
constexpr int NextMs = 1500;
constexpr int NextFrames = NextMs * 441 / 10;
constexpr int OtherMs = 1000;
constexpr int OtherFrames = OtherMs * 441 / 10;

// How many samples from at on run up from the stamp there, one by one.
qsizetype RunUp(const QList<qint16>& samples, qsizetype at) {
    qsizetype end = at + 1;
    while (end < samples.size() && samples[end] == qint16(samples[end - 1] + 1))
        ++end;
    return end - at;
}

// Whether samples, from stamped files played one after another, are the
// stamps 0 to frames[0] - 1, then 0 to frames[1] - 1, and so on; between
// two runs and after the last, at most leak stamps of a file cut short may
// sound. What is wrong, or an empty text.
QString FilesInTurn(const QList<qint16>& samples, const QList<int>& frames, int leak) {
    qsizetype at = 0;
    for (int run = 0; run <= frames.size(); ++run) {
        if (run > 0 && at < samples.size() && samples[at] == 0) {
            const qsizetype cut = RunUp(samples, at);
            if (run == frames.size() || cut < frames[run]) {
                if (cut > leak)
                    return QStringLiteral("%1 samples of a file cut short, more than %2")
                        .arg(cut)
                        .arg(leak);
                at += cut;
            }
        }
        if (run == frames.size())
            break;
        for (int i = 0; i < frames[run]; ++i, ++at)
            if (at >= samples.size() || samples[at] != qint16(i))
                return QStringLiteral("file %1, stamp %2: %3")
                    .arg(run)
                    .arg(i)
                    .arg(at < samples.size() ? QString::number(samples[at])
                                             : QStringLiteral("missing"));
    }
    if (at != samples.size())
        return QStringLiteral("%1 samples more than the files hold").arg(samples.size() - at);
    return QString();
}

// The position, from the moment Play was called (sincePlay), runs on from
// `from` to 50 ms past it, never ahead of the time since Play; what went
// wrong, or an empty text.
QString RunsOnFrom(TMediaPlayer& player, int from, const QElapsedTimer& sincePlay) {
    for (;;) {
        const qint64 elapsed = sincePlay.elapsed();
        const int position = player.Position();
        if (position < from || position > from + elapsed + 1)
            return QStringLiteral("%1 ms %2 ms after Play from %3").arg(position).arg(elapsed).arg(from);
        if (position >= from + 50)
            return QString();
        if (elapsed > 5000 || player.Mode() != mpPlaying)
            return QStringLiteral("stuck at %1 ms after %2 ms").arg(position).arg(elapsed);
        QThread::msleep(1);
    }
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
    void tellsOfChangesItMakesByItself();
    void slowOutputEndsAfterItsLastSample_data();
    void slowOutputEndsAfterItsLastSample();
    void openFailures_data();
    void openFailures();
    void preparedFilePlaysEverySampleOnce_data();
    void preparedFilePlaysEverySampleOnce();
    void followingFilePlaysOnWithoutGap_data();
    void followingFilePlaysOnWithoutGap();
    void defaultOutputThatPlaysNothingIsRefused();
    void volumeScalesWhatIsPlayed_data();
    void volumeScalesWhatIsPlayed();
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
    QVERIFY(WriteLongWave(Path("long.wav"), TWave(), LongMs));

    TWave stamp;
    stamp.Channels = 1;
    stamp.Frames = StampFrames;
    stamp.Stamped = true;
    QVERIFY(WriteFile(Path("stamp.wav"), WaveBytes(stamp)));
    // The same, ending in stray bytes: streamed to the parser.
    stamp.AfterData = "abc";
    QVERIFY(WriteFile(Path("streamed.wav"), WaveBytes(stamp)));
    stamp.AfterData.clear();
    stamp.Frames = NextFrames;
    QVERIFY(WriteFile(Path("next.wav"), WaveBytes(stamp)));
    stamp.Frames = OtherFrames;
    QVERIFY(WriteFile(Path("other.wav"), WaveBytes(stamp)));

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
    player.FileName = Path("long.wav");
    player.Open();
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 0);
    QCOMPARE(player.Length(), LongMs);

    // A second Open replaces the first file, also while it plays.
    player.Play();
    QVERIFY(PollUntil([&] { return player.Position() > 0; }, 5000));
    QCOMPARE(player.Mode(), mpPlaying);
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
        QCOMPARE(player.Length(), StampMs);
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        QVERIFY(PollUntil([&] { return player.Position() >= 150; }, 5000));

        player.PauseOnly();
        QCOMPARE(player.Mode(), mpPaused);
        const int pausedAt = player.Position();
        QVERIFY(pausedAt > 0 && pausedAt < StampMs);
        QThread::msleep(120);
        QCOMPARE(player.Position(), pausedAt);
        QCOMPARE(player.Mode(), mpPaused);

        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        QCOMPARE(player.Mode(), mpPlaying);
        const QString ahead = RunsOnFrom(player, pausedAt, sincePlay);
        QVERIFY2(ahead.isEmpty(), qPrintable(ahead));
        const QString end = EndsInTime(player, sincePlay, StampMs - pausedAt);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    const QString fault = EverySampleOnce(out, StampFrames);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestMediaPlayer::seekWhilePlayingJumpsToTarget_data() {
    QTest::addColumn<bool>("pauseFirst");
    QTest::newRow("playing") << false;
    QTest::newRow("paused") << true;
}

void TestMediaPlayer::seekWhilePlayingJumpsToTarget() {
    QFETCH(bool, pauseFirst);
    constexpr int Target = StampMs - 150;
    const QByteArray out = Path("seek.wav");
    {
        TMediaPlayer player;
        player.AudioSink = CaptureSink("seek.wav");
        player.FileName = Path("stamp.wav");
        player.Open();
        player.Play();
        QVERIFY(PollUntil([&] { return player.Position() >= 100; }, 5000));
        if (pauseFirst)
            player.PauseOnly();
        player.SetPosition(Target);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), Target);
        QThread::msleep(50);
        QCOMPARE(player.Position(), Target);
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        // The position runs on from the target with the clock.
        const QString ahead = RunsOnFrom(player, Target, sincePlay);
        QVERIFY2(ahead.isEmpty(), qPrintable(ahead));
        const QString end = EndsInTime(player, sincePlay, StampMs - Target);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    // What follows the seek is exactly the target onwards, to the end. (The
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
    QCOMPARE(played[tail], qint16(Target * 441 / 10));
    QCOMPARE(played.last(), qint16(StampFrames - 1));
}

void TestMediaPlayer::stopKeepsFileAndPosition() {
    TMediaPlayer player;
    player.AudioSink = RealTimeSink;
    player.FileName = Path("long.wav");
    player.Open();
    player.Play();
    QVERIFY(PollUntil([&] { return player.Position() >= 100; }, 5000));
    player.Stop();
    QCOMPARE(player.Mode(), mpStopped);
    const int stoppedAt = player.Position();
    QVERIFY(stoppedAt > 0 && stoppedAt < LongMs);
    QThread::msleep(50);
    QCOMPARE(player.Position(), stoppedAt);
    QCOMPARE(player.Length(), LongMs);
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
    while (player.Mode() == mpPlaying && timer.elapsed() <= length + LateEndMs) {
        const int position = player.Position();
        QVERIFY(position >= last);
        QVERIFY(position <= length);
        last = position;
        QThread::msleep(1);
    }
    const QString end = EndsInTime(player, timer, length);
    QVERIFY2(end.isEmpty(), qPrintable(end));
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
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.Play();
    QCOMPARE(player.Mode(), mpPlaying);
    const QString end = EndsInTime(player, sincePlay, 300);
    QVERIFY2(end.isEmpty(), qPrintable(end));
    QCOMPARE(player.Position(), 300);
}

// Nobody asks the player while it plays: it tells of the end of the stream
// as it comes, of the natural end once a call takes it, and of the pause
// after playing out when that falls due; once the function is withdrawn, or
// the player is gone, nothing more is told.
void TestMediaPlayer::tellsOfChangesItMakesByItself() {
    std::atomic<int> told{0};
    auto player = std::make_unique<TMediaPlayer>();
    player->SetOnChange([&] { ++told; });
    player->AudioSink = RealTimeSink;
    player->FileName = Path("tone.wav");
    player->Open();
    QElapsedTimer sincePlay;
    sincePlay.start();
    player->Play();
    QCOMPARE(told.load(), 0);
    QVERIFY(PollUntil([&] { return told.load() > 0; }, 500 + LateEndMs));
    QVERIFY2(sincePlay.elapsed() >= 400, qPrintable(QString::number(sincePlay.elapsed())));

    // The end taken by a call is told as well, and the play-out's end after it.
    QVERIFY(PollUntil([&] { return player->Mode() == mpStopped; }, LateEndMs));
    QCOMPARE(player->Position(), player->Length());
    const int atEnd = told.load();
    QVERIFY(atEnd >= 2);
    QVERIFY(PollUntil([&] { return told.load() > atEnd; },
                      TPlaybackPipeline::DrainMs + LateEndMs));

    player->SetOnChange({});
    const int withdrawn = told.load();
    player->SetPosition(0);
    player->Play();
    QThread::msleep(700);
    QVERIFY(PollUntil([&] { return player->Mode() == mpStopped; }, LateEndMs));
    QThread::msleep(TPlaybackPipeline::DrainMs + 100);
    QCOMPARE(told.load(), withdrawn);

    // Gone while a pause after playing out is still due.
    player->SetOnChange([&] { ++told; });
    player->SetPosition(0);
    player->Play();
    QVERIFY(PollUntil([&] { return player->Mode() == mpStopped; }, 500 + LateEndMs));
    player.reset();
    const int gone = told.load();
    QThread::msleep(TPlaybackPipeline::DrainMs + 200);
    QCOMPARE(told.load(), gone);
}

void TestMediaPlayer::slowOutputEndsAfterItsLastSample_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("sleepUs");
    // The file comes in buffers of 2048 samples (46 ms); the output sleeps
    // this long for each before it writes it.
    QTest::newRow("2 s at 1.2 x real time") << 2000 << 55000;
    QTest::newRow("1 s at 5 x real time") << 1000 << 232000;
}

// An output slower than real time: the natural end is reported only once
// the output has written the file's last sample, however long after the
// length that is.
void TestMediaPlayer::slowOutputEndsAfterItsLastSample() {
    QFETCH(int, ms);
    QFETCH(int, sleepUs);
    TWave stamp;
    stamp.Channels = 1;
    stamp.Frames = 441 * ms / 10;
    stamp.Stamped = true;
    const QByteArray file = Path("slow.wav");
    QVERIFY(WriteFile(file, WaveBytes(stamp)));
    const QByteArray out = Path("slow.raw");
    QFile::remove(QFile::decodeName(out));
    TMediaPlayer player;
    player.AudioSink = "identity sleep-time=" + QByteArray::number(sleepUs) +
                       " ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
                       "filesink buffer-mode=unbuffered location=\"" + out + "\"";
    player.FileName = file;
    player.Open();
    QElapsedTimer timer;
    timer.start();
    player.Play();
    PollUntil([&] { return player.Mode() != mpPlaying; }, 30000);
    const qint64 endMs = timer.elapsed();
    const qsizetype written = ReadRawSamples(out).size();
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), ms);
    QVERIFY2(written == stamp.Frames,
             qPrintable(QStringLiteral("%1 of %2 samples written when the end came after %3 ms")
                            .arg(written)
                            .arg(stamp.Frames)
                            .arg(endMs)));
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

    // Readied before or not, the file is refused alike.
    for (const bool prepared : {false, true}) {
        TMediaPlayer player;
        player.AudioSink = RealTimeSink;
        player.FileName = Path("tone.wav");
        player.Open();
        player.Play();
        if (prepared)
            player.Prepare(path);

        player.FileName = path;
        QString message;
        try {
            player.Open();
        } catch (const EMCIDeviceError& e) {
            message = e.Message;
        }
        QVERIFY2(!message.isEmpty(), prepared ? "Open succeeded (prepared)" : "Open succeeded");
        // The file that played before is closed as well.
        QCOMPARE(player.Mode(), mpNotReady);
        QCOMPARE(player.Position(), 0);
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Length());
    }
}

void TestMediaPlayer::preparedFilePlaysEverySampleOnce_data() {
    QTest::addColumn<QByteArray>("prepared");
    QTest::addColumn<QByteArray>("opened");
    QTest::newRow("the file opened") << QByteArray("stamp.wav") << QByteArray("stamp.wav");
    QTest::newRow("another file") << QByteArray("tone.wav") << QByteArray("stamp.wav");
    QTest::newRow("a file that is not there") << QByteArray("missing.wav") << QByteArray("stamp.wav");
    QTest::newRow("streamed, opened") << QByteArray("streamed.wav") << QByteArray("streamed.wav");
    QTest::newRow("streamed, not opened") << QByteArray("streamed.wav") << QByteArray("stamp.wav");
}

// Prepare while another file plays, then Open and Play: the file opened
// rests at 0, is as long as it is and plays every sample once, whichever
// file was readied; and every pipeline built meanwhile is freed soon after
// the player (a readied pipeline that never comes to rest would hold its
// thread and a stream of the sound server for as long as its state wait).
void TestMediaPlayer::preparedFilePlaysEverySampleOnce() {
    QFETCH(QByteArray, prepared);
    QFETCH(QByteArray, opened);
    const QByteArray out = Path("prepared.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RealTimeSink;
        player.FileName = Path("mono8.wav");
        player.Open();
        player.Play();
        player.AudioSink = CaptureSink("prepared.raw"); // for what comes next
        player.Prepare(Path(prepared.constData()));
        QThread::msleep(20);
        player.Close();
        player.FileName = Path(opened.constData());
        player.Open();
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), 0);
        QCOMPARE(player.Length(), StampMs);
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        const QString end = EndsInTime(player, sincePlay, StampMs);
        QVERIFY2(end.isEmpty(), qPrintable(end));
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3000)));
    const QString fault = EverySampleOnce(out, StampFrames);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestMediaPlayer::followingFilePlaysOnWithoutGap_data() {
    QTest::addColumn<int>("atEnd");
    QTest::addColumn<bool>("withdrawn");
    QTest::addColumn<bool>("playedOn");
    // What the caller does at the natural end, as the poll does it.
    enum { OpenNext, Repeat, OpenSame, OpenOther, StopThere };
    QTest::newRow("the next file opened") << int(OpenNext) << false << true;
    QTest::newRow("a repeat") << int(Repeat) << false << true;
    QTest::newRow("the same file opened again") << int(OpenSame) << false << true;
    QTest::newRow("withdrawn, then opened") << int(OpenNext) << true << false;
    QTest::newRow("another file opened") << int(OpenOther) << false << false;
    QTest::newRow("stopped at the end") << int(StopThere) << false << false;
}

// A file readied while another plays follows it in the same pipeline: at
// the first file's natural end the next already sounds, and the calls the
// poll makes (SetPosition(0), then Close, Open and Play, or Play alone for
// a repeat) go on with it. Every sample of both is played once, in order;
// the next file rests at 0 after Open and ends at its own length. Any other
// call at the end stops what followed within a few ms (it was not wanted)
// and plays its own file from the start.
void TestMediaPlayer::followingFilePlaysOnWithoutGap() {
    QFETCH(int, atEnd);
    QFETCH(bool, withdrawn);
    QFETCH(bool, playedOn);
    enum { OpenNext, Repeat, OpenSame, OpenOther, StopThere };
    const QByteArray out = Path("follow.raw");
    const QByteArray first = Path("stamp.wav");
    const QByteArray next = atEnd == Repeat || atEnd == OpenSame ? first : Path("next.wav");
    QList<int> heard{StampFrames};
    {
        TMediaPlayer player;
        player.AudioSink = CaptureSink("follow.raw");
        player.FileName = first;
        player.Open();
        QElapsedTimer sincePlay;
        sincePlay.start();
        player.Play();
        player.Prepare(next);
        QCOMPARE(player.PreparedName(), next);
        if (withdrawn)
            player.Prepare(QByteArray());
        const QString end = EndsInTime(player, sincePlay, StampMs);
        QVERIFY2(end.isEmpty(), qPrintable(end));

        player.SetPosition(0);
        QByteArray opened = next;
        int openedMs = next == first ? StampMs : NextMs;
        switch (atEnd) {
        case Repeat:
            break;
        case StopThere:
            player.Stop();
            QThread::msleep(300); // nothing more may come meanwhile
            openedMs = 0;
            break;
        case OpenOther:
            opened = Path("other.wav");
            openedMs = OtherMs;
            [[fallthrough]];
        default:
            player.Close();
            player.FileName = opened;
            player.Open();
            QCOMPARE(player.Length(), openedMs);
            break;
        }
        if (openedMs > 0) {
            // Asked before the Play, the player would stop what sounds
            // ahead of it, to rest at 0 as it says.
            if (!playedOn)
                QCOMPARE(player.Position(), 0);
            sincePlay.restart();
            player.Play();
            QCOMPARE(player.PlayedOnWithoutGap(), playedOn);
            QCOMPARE(player.Mode(), mpPlaying);
            QVERIFY2(player.Position() < 300, qPrintable(QString::number(player.Position())));
            const QString nextEnd = EndsInTime(player, sincePlay, openedMs);
            QVERIFY2(nextEnd.isEmpty(), qPrintable(nextEnd));
            heard << openedMs * 441 / 10;
        }
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3000)));
    // What followed and was not wanted may sound until the next call: a
    // few ms here, 200 ms on a loaded machine at the most.
    const int leak = playedOn || withdrawn ? 0 : CaptureRate / 5;
    const QString fault = FilesInTurn(ReadRawSamples(out), heard, leak);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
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

namespace {
enum TVolumeSet { vsBeforeOpen, vsWhileOpen, vsForALaterFile };
}

void TestMediaPlayer::volumeScalesWhatIsPlayed_data() {
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("when");
    QTest::addColumn<double>("scale"); // of the samples, linear
    // On a volume control's scale: half of it is an eighth of the size.
    QTest::newRow("before the open") << 0.5 << int(vsBeforeOpen) << 0.125;
    QTest::newRow("while open") << 0.5 << int(vsWhileOpen) << 0.125;
    QTest::newRow("for a file opened after another") << 0.5 << int(vsForALaterFile) << 0.125;
    QTest::newRow("below 0: silent") << -1.0 << int(vsBeforeOpen) << 0.0;
    QTest::newRow("above 1: as the file has it") << 3.0 << int(vsWhileOpen) << 1.0;
}

// The volume reaches every pipeline the player builds from the moment it is
// set, the open file's too; the stamps, which run through every sample
// value, show it in the loudest sample played.
void TestMediaPlayer::volumeScalesWhatIsPlayed() {
    QFETCH(double, volume);
    QFETCH(int, when);
    QFETCH(double, scale);
    const QByteArray out = Path("volume.raw");
    {
        TMediaPlayer player;
        QCOMPARE(player.Volume(), 1.0);
        player.AudioSink = RawCaptureSink(out, false);
        if (when != vsWhileOpen)
            player.SetVolume(volume);
        if (when == vsForALaterFile) {
            player.FileName = Path("tone.wav");
            player.Open();
            player.Close();
        }
        player.FileName = Path("stamp.wav");
        player.Open();
        if (when == vsWhileOpen)
            player.SetVolume(volume);
        player.SetVolume(std::nan("")); // changes nothing
        QCOMPARE(player.Volume(), qBound(0.0, volume, 1.0));
        player.Play();
        QVERIFY(PollUntil([&] { return player.Mode() != mpPlaying; }, 10000));
    }
    const QList<qint16> played = ReadRawSamples(out);
    QVERIFY(played.size() >= StampFrames);
    int loudest = 0;
    for (const qint16 sample : played)
        loudest = qMax(loudest, qAbs(int(sample)));
    QVERIFY2(qAbs(loudest - 32768 * scale) <= 32768 * 0.01 + 2,
             qPrintable(QString::number(loudest)));
}

// MIDI through fluidsynth: the notes sound at the times the tempo map gives
// them, in the player and after a seek, and the audio ends at the length.

#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "MidiFile.h"
#include "MidiSynth.h"
#include "PlayerWait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Fixtures;

namespace {

// A wood block on the drum channel: a sharp start and a short decay.
QByteArray Hit() {
    return QByteArray("\x99\x4C\x7F", 3);
}
QByteArray HitOff() {
    return QByteArray("\x89\x4C\x40", 3);
}

// Tempo 120 bpm (480 ticks a quarter), twice as fast from tick 480, half as
// fast from tick 960. Hits at ticks 0, 720 and 1080, end at 1200:
// 0 ms, 500 + 240 * 0.5208 = 625 ms, 750 + 120 * 2.0833 = 1000 ms, 1250 ms.
// extraTicks lengthen the song at its slowest tempo, 2.0833 ms a tick.
QByteArray TempoTrack(quint32 extraTicks = 0) {
    return Track({{0, Tempo(500000)},
                  {480, Tempo(250000)},
                  {480, Tempo(1000000)},
                  {240 + extraTicks, EndOfTrack()}});
}
QByteArray HitTrack() {
    return Track({{0, Hit()},
                  {60, HitOff()},
                  {660, Hit()},
                  {60, HitOff()},
                  {300, Hit()},
                  {60, HitOff()},
                  {60, EndOfTrack()}});
}
const QList<double> HitTimes = {0, 625, 1000};
constexpr int SongLength = 1250;

QString Describe(const QList<double>& onsets) {
    QStringList parts;
    for (double t : onsets)
        parts << QString::number(t, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestMidiPlayback : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }

private slots:
    void initTestCase();
    void notesFollowTheTempoMap_data();
    void notesFollowTheTempoMap();
    void seekStartsAtTheTarget();
    void seekKeepsControllers();
    void realTimeEnd();
    void onlyTheNewestFeedAdvances();
};

void TestMidiPlayback::initTestCase() {
    QVERIFY(FDir.isValid());
    if (FindSoundFont().isEmpty())
        QSKIP("no General MIDI sound font installed");
    QVERIFY(LoadMidiSynth());
}

void TestMidiPlayback::notesFollowTheTempoMap_data() {
    QTest::addColumn<QByteArray>("song");
    QTest::newRow("format 1, tempo in its own track") << Smf(1, 480, {TempoTrack(), HitTrack()});
    QTest::newRow("format 1, tempo after the notes") << Smf(1, 480, {HitTrack(), TempoTrack()});
    QTest::newRow("format 0") << Smf(0, 480,
                                     {Track({{0, Tempo(500000)},
                                             {0, Hit()},
                                             {60, HitOff()},
                                             {420, Tempo(250000)},
                                             {240, Hit()},
                                             {60, HitOff()},
                                             {180, Tempo(1000000)},
                                             {120, Hit()},
                                             {60, HitOff()},
                                             {60, EndOfTrack()}})});
}

// The whole song rendered through the player into a file as fast as it
// comes: the hits start within 10 ms of their times, and the audio and the
// reported length both end at 1250 ms.
void TestMidiPlayback::notesFollowTheTempoMap() {
    QFETCH(QByteArray, song);
    const QByteArray path = Path("song.mid");
    QVERIFY(WriteFile(path, song));
    QCOMPARE(ProbeMediaLength(path), SongLength);

    const QByteArray capture = Path("song.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, false);
        player.FileName = path;
        player.Open();
        QCOMPARE(player.Length(), SongLength);
        player.Play();
        QElapsedTimer timer;
        timer.start();
        while (player.Mode() == mpPlaying && timer.elapsed() < 20000)
            QThread::msleep(1);
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), SongLength);
    }
    const QList<qint16> samples = ReadRawSamples(capture);
    QVERIFY(qAbs(samples.size() * 1000.0 / CaptureRate - SongLength) <= 10);
    const QList<double> onsets = Onsets(samples, CaptureRate);
    QVERIFY2(onsets.size() == HitTimes.size(), qPrintable(Describe(onsets)));
    for (int i = 0; i < onsets.size(); ++i)
        QVERIFY2(qAbs(onsets[i] - HitTimes[i]) <= 10, qPrintable(Describe(onsets)));
}

// Straight from the synthesiser: after a seek to 800 ms the next hit comes
// 200 ms later, and the hits before the target stay silent.
void TestMidiPlayback::seekStartsAtTheTarget() {
    TMidiSong song;
    QVERIFY(ParseMidiFile(Smf(1, 480, {TempoTrack(), HitTrack()}), &song, true));
    QCOMPARE(song.LengthMs, SongLength);
    TMidiSynth synth;
    QString error;
    QVERIFY2(synth.Start(&error), qPrintable(error));
    synth.SetSong(song.Timed, song.LengthMs);
    QCOMPARE(synth.TotalFrames(), qint64(SongLength) * TMidiSynth::SampleRate / 1000);

    for (int target : {800, 500}) {
        synth.Seek(qint64(target) * TMidiSynth::SampleRate / 1000);
        QList<qint16> mono;
        QList<float> block(1024 * TMidiSynth::Channels);
        qint64 start = -1;
        qint64 first = -1;
        while (int frames = synth.Render(block.data(), 1024, &start)) {
            if (first < 0)
                first = start;
            for (int i = 0; i < frames; ++i)
                mono.append(qint16(qBound(-1.0f, block[2 * i], 1.0f) * 32767));
        }
        QCOMPARE(first, qint64(target) * TMidiSynth::SampleRate / 1000);
        QCOMPARE(mono.size(), int(synth.TotalFrames() - first));
        const QList<double> onsets = Onsets(mono, TMidiSynth::SampleRate);
        QList<double> expected;
        for (double t : HitTimes)
            if (t >= target)
                expected << t - target;
        QVERIFY2(onsets.size() == expected.size(), qPrintable(Describe(onsets)));
        for (int i = 0; i < onsets.size(); ++i)
            QVERIFY2(qAbs(onsets[i] - expected[i]) <= 10, qPrintable(Describe(onsets)));
    }
}

// The channel's volume set to 0 at the start stays in force after a seek
// past it: the hits after the target are silent, as when played through.
void TestMidiPlayback::seekKeepsControllers() {
    const QByteArray muted =
        Track({{0, QByteArray("\xB9\x07\x00", 3)}, {0, QByteArray("\xB9\x0B\x00", 3)},
               {0, EndOfTrack()}});
    TMidiSong song;
    QVERIFY(ParseMidiFile(Smf(1, 480, {TempoTrack(), muted, HitTrack()}), &song, true));
    TMidiSynth synth;
    QString error;
    QVERIFY2(synth.Start(&error), qPrintable(error));
    synth.SetSong(song.Timed, song.LengthMs);
    for (int target : {0, 500}) {
        synth.Seek(qint64(target) * TMidiSynth::SampleRate / 1000);
        QList<float> block(1024 * TMidiSynth::Channels);
        qint64 start = -1;
        float loudest = 0;
        while (int frames = synth.Render(block.data(), 1024, &start))
            for (int i = 0; i < frames * TMidiSynth::Channels; ++i)
                loudest = qMax(loudest, qAbs(block[i]));
        QVERIFY2(loudest < 1e-4f, qPrintable(QString::number(loudest)));
    }
}

// In real time: pause, seek and the natural end behave as for other files.
// The song lasts 2 s longer than the others, so no stall of a loaded
// machine reaches its end before the pause.
void TestMidiPlayback::realTimeEnd() {
    constexpr int Length = SongLength + 2000;
    const QByteArray path = Path("song.mid");
    QVERIFY(WriteFile(path, Smf(1, 480, {TempoTrack(960), HitTrack()})));
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    player.FileName = path;
    player.Open();
    QCOMPARE(player.Length(), Length);
    player.SetPosition(900);
    QCOMPARE(player.Mode(), mpStopped);
    QCOMPARE(player.Position(), 900);
    player.Play();
    QVERIFY(PollUntil([&] { return player.Position() >= 900 + 50; }, 5000));
    player.PauseOnly();
    const int paused = player.Position();
    QVERIFY(paused >= 900 + 50 && paused < Length);
    QElapsedTimer timer;
    timer.start();
    player.Play();
    const QString end = EndsInTime(player, timer, Length - paused);
    QVERIFY2(end.isEmpty(), qPrintable(end));
    QVERIFY(timer.elapsed() >= Length - paused - 100);
}

// Two pipelines of the same song, the first given up and still pulling:
// its requests change nothing, and the second plays from the start as if
// alone, with every frame once.
void TestMidiPlayback::onlyTheNewestFeedAdvances() {
    TMidiSong song;
    QVERIFY(ParseMidiFile(Smf(1, 480, {TempoTrack(), HitTrack()}), &song, true));
    TMidiSynth synth;
    QString error;
    QVERIFY2(synth.Start(&error), qPrintable(error));
    synth.SetSong(song.Timed, song.LengthMs);
    QList<float> block(1024 * TMidiSynth::Channels);
    qint64 start = -1;
    const quint64 old = synth.NewFeed();
    QCOMPARE(synth.Render(block.data(), 1024, &start, old), 1024);
    const quint64 current = synth.NewFeed();
    qint64 next = 0;
    while (int frames = synth.Render(block.data(), 1024, &start, current)) {
        QCOMPARE(start, next);
        next += frames;
        // The old feed pulls and seeks in between.
        qint64 ignored = -1;
        QCOMPARE(synth.Render(block.data(), 1024, &ignored, old), 0);
        synth.Seek(synth.TotalFrames() / 2, old);
    }
    QCOMPARE(next, synth.TotalFrames());
    // A new song ends every feed handed out before.
    synth.SetSong(song.Timed, song.LengthMs);
    QCOMPARE(synth.Render(block.data(), 1024, &start, current), 0);
}

QTEST_GUILESS_MAIN(TestMidiPlayback)
#include "test_midi.moc"

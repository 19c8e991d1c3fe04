// What follows the end of a track is readied while the track plays: the
// random mode draws its pick when the track starts and the end opens the
// very file that was readied for it; whatever changes the queue, the entry
// or the mode meanwhile draws again; and a track followed by itself is
// heard whole every time, from its first sample.

#include "PlaybackFixture.h"
#include "StampRuns.h"

#include <QtEndian>

class TestNextTrack : public QObject {
    Q_OBJECT

private slots:
    void randomEndOpensTheReadiedFile_data();
    void randomEndOpensTheReadiedFile();
    void changesDrawAgain_data();
    void changesDrawAgain();
    void trackFollowedByItselfIsWhole_data();
    void trackFollowedByItselfIsWhole();
};

namespace {

QAction* ModeItem(TForm1* w, int mode) {
    return QList<QAction*>{w->PlayModeDefaultItem, w->PlayModeThisItem, w->PlayModeRepeatItem,
                           w->PlayModeRepeatAllItem, w->PlayModeRandomItem}[mode];
}
enum { Default, This, Repeat, RepeatAll, Random };

bool AtTheEnd(TPlaybackFixture& f) {
    return f.Mode() == mpStopped && f.Position() == f.Form->MediaPlayer->Length();
}

// The short files may already have played to their end when a slow
// machine looks.
bool PlaysOn(TPlaybackFixture& f) {
    return f.Mode() == mpPlaying || AtTheEnd(f);
}

} // namespace

// The poll is run by hand: each end is waited for, then taken by one tick.
#define TAKE_END(f)                                                                                \
    do {                                                                                           \
        QTRY_VERIFY_WITH_TIMEOUT(AtTheEnd(f), 15000);                                              \
        (f).Tick();                                                                                \
    } while (false)

void TestNextTrack::randomEndOpensTheReadiedFile_data() {
    QTest::addColumn<int>("entries");
    QTest::newRow("four entries") << 4;
    QTest::newRow("two entries") << 2;
    // The only entry is readied while it plays, and opened again from there.
    QTest::newRow("one entry") << 1;
}

// Several ends in a row: each opens exactly the file readied when the
// ended track started, never the ended entry (unless it is the only one).
void TestNextTrack::randomEndOpensTheReadiedFile() {
    QFETCH(int, entries);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    for (int i = 0; i < entries; ++i)
        f.Wave(QByteArray(1, char('a' + i)) + ".wav", 250);
    f.ListFolder();
    ModeItem(w, Random)->trigger();
    f.Select(0);
    f.DblClick();
    QVERIFY(PlaysOn(f));

    for (int end = 0; end < 6; ++end) {
        const int ended = QueueIndex;
        const QByteArray readied = w->MediaPlayer->PreparedName();
        QVERIFY2(PlayQueue->contains(readied), readied.constData());
        QCOMPARE(readied == PlayQueue->at(ended), entries == 1);
        // Readying does not touch the track that plays.
        QVERIFY(PlaysOn(f));

        TAKE_END(f);
        QCOMPARE(CurrentFile->FileName, readied);
        QCOMPARE(PlayQueue->at(QueueIndex), readied);
        QVERIFY2(w->MediaPlayer->OpenedPrepared(), qPrintable(QString::number(end)));
        QVERIFY(PlaysOn(f));
    }
    QVERIFY(f.Boxes.isEmpty());
}

// Two entries, so that every pick is known: from a the random mode always
// picks b and from b always a. Each row changes something while a track
// plays; the end must then open what the state now in force gives, and
// the readied file at that.
void TestNextTrack::changesDrawAgain_data() {
    QTest::addColumn<int>("startMode");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("expected"); // the index the end opens
    // b was a's pick; once b is the current entry its pick is a.
    QTest::newRow("the kept pick double-clicked") << int(Random) << "double-click b" << 0;
    QTest::newRow("next takes the kept pick") << int(Random) << "next" << 0;
    QTest::newRow("previous takes the kept pick") << int(Random) << "previous" << 0;
    // A mode changed while a plays: from one that readies nothing, so
    // that the new mode's file must be readied then; and to one that plays
    // a again, whatever the random mode had kept.
    QTest::newRow("repeat, then random") << int(Repeat) << "mode random" << 1;
    QTest::newRow("this, then repeat all") << int(This) << "mode repeat all" << 1;
    QTest::newRow("random, then repeat") << int(Random) << "mode repeat" << 0;
    QTest::newRow("random, repeat, random") << int(Random) << "mode repeat, random" << 1;
    // Browsing leaves the queue and so the pick alone.
    QTest::newRow("another folder listed") << int(Random) << "other folder" << 1;
    // The queue rebuilt from a folder whose entries stand the other way round.
    QTest::newRow("a new queue") << int(Random) << "new queue" << 0;
}

void TestNextTrack::changesDrawAgain() {
    QFETCH(int, startMode);
    QFETCH(QString, change);
    QFETCH(int, expected);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.Wave("a.wav", 250);
    f.Wave("b.wav", 250);
    f.ListFolder();
    ModeItem(w, startMode)->trigger();
    f.Select(0);
    f.DblClick();
    QCOMPARE(QueueIndex, 0);

    if (change == "double-click b") {
        f.Select(1);
        f.DblClick();
    } else if (change == "next") {
        f.Next();
    } else if (change == "previous") {
        f.Previous();
    } else if (change == "mode random") {
        ModeItem(w, Random)->trigger();
    } else if (change == "mode repeat all") {
        ModeItem(w, RepeatAll)->trigger();
    } else if (change == "mode repeat") {
        ModeItem(w, Repeat)->trigger();
    } else if (change == "mode repeat, random") {
        ModeItem(w, Repeat)->trigger();
        ModeItem(w, Random)->trigger();
    } else if (change == "other folder" || change == "new queue") {
        // The same two names, a and b, in another folder: a queue built
        // there holds other paths.
        QCOMPARE(::mkdir(f.Folder + "other", 0755), 0);
        f.Wave("other/a.wav", 250);
        f.Wave("other/b.wav", 250);
        w->TreeView->setCurrentItem(AddDrive(f, f.Folder + "other/", DRIVE_FIXED));
        QCOMPARE(w->FileView->Count(), 2);
        if (change == "new queue") {
            // b of the new folder: index 1 of the new queue, whose pick is 0.
            f.Select(1);
            f.DblClick();
            QCOMPARE(QueueIndex, 1);
        }
        const QByteArrayList queue = *PlayQueue;
        TAKE_END(f);
        QCOMPARE(QueueIndex, expected);
        QCOMPARE(CurrentFile->FileName, queue.at(expected));
        QVERIFY(w->MediaPlayer->OpenedPrepared());
        QVERIFY(f.Boxes.isEmpty());
        return;
    } else {
        QFAIL("unknown change");
    }
    const QByteArray before = PlayQueue->at(QueueIndex);
    TAKE_END(f);
    QCOMPARE(QueueIndex, expected);
    QCOMPARE(CurrentFile->FileName, PlayQueue->at(expected));
    QVERIFY(PlaysOn(f));
    // A repeat plays the open file on and opens nothing.
    if (change != "mode repeat")
        QVERIFY(w->MediaPlayer->OpenedPrepared());
    else
        QCOMPARE(PlayQueue->at(QueueIndex), before);
    QVERIFY(f.Boxes.isEmpty());
}

void TestNextTrack::trackFollowedByItselfIsWhole_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("entries");
    QTest::newRow("repeat") << int(Repeat) << 2;
    QTest::newRow("random, one entry") << int(Random) << 1;
    QTest::newRow("default, one entry") << int(Default) << 1;
}

// A stamped file (every sample holds its own index) played three times
// into a capture that runs in real time: each round is there from its
// first sample to its last, nothing cut at the start or the end.
void TestNextTrack::trackFollowedByItselfIsWhole() {
    QFETCH(int, mode);
    QFETCH(int, entries);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    constexpr int Frames = Fixtures::CaptureRate * 3 / 10;
    Fixtures::TWave wave;
    wave.Channels = 1;
    wave.Frames = Frames;
    wave.Stamped = true;
    QVERIFY(Fixtures::WriteFile(f.Folder + "a.wav", Fixtures::WaveBytes(wave)));
    if (entries > 1)
        f.Wave("b.wav", 5000);
    f.ListFolder();
    const QByteArray capture = f.Folder + "capture.raw";
    w->MediaPlayer->AudioSink = Fixtures::RawCaptureSink(capture, true);
    ModeItem(w, mode)->trigger();
    f.Select(0);
    f.DblClick();
    constexpr int Rounds = 3;
    for (int i = 0; i < Rounds; ++i) {
        TAKE_END(f);
        QCOMPARE(QueueIndex, 0);
    }
    // The fourth round is cut off here.
    Guarded([&] { w->StopBtnClick(w->StopBtn); });
    w->MediaPlayer->Close();
    QVERIFY(f.Boxes.isEmpty());

    // A pipeline that was not freed within its call writes its last
    // samples when its worker frees it.
    QList<TStampRun> runs;
    QString heard;
    auto complete = [&] {
        const QList<qint16> samples = Fixtures::ReadRawSamples(capture);
        QByteArray raw(samples.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < samples.size(); ++i)
            qToLittleEndian(samples[i], raw.data() + 2 * i);
        runs = StampRuns(raw);
        heard.clear();
        for (const TStampRun& r : runs)
            heard += QStringLiteral(" %1..%2 (%3)").arg(r.First).arg(r.Last).arg(r.Samples);
        return runs.size() >= Rounds && runs[Rounds - 1].Last == Frames - 1;
    };
    [[maybe_unused]] const bool done = QTest::qWaitFor(complete, 5000);
    QVERIFY2(runs.size() >= Rounds, qPrintable(heard));
    // A stamp of 0 counts as silence: each round's run begins at 1.
    for (int i = 0; i < Rounds; ++i)
        QVERIFY2(runs[i].First == 1 && runs[i].Last == Frames - 1 && runs[i].Samples == Frames - 1,
                 qPrintable(QStringLiteral("round %1:%2").arg(i).arg(heard)));
}

QTEST_MAIN(TestNextTrack)
#include "test_nexttrack.moc"

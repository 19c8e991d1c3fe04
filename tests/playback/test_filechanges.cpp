// A file that changes under the player while it plays (cut short, replaced
// by another, deleted) ends that track, and the play mode goes on with the
// entry after it: never the one after that, never a stop. The file readied
// to follow, changed meanwhile, leaves the playing track whole.

#include "PlaybackFixture.h"

#include <QElapsedTimer>

#include <unistd.h>

class TestFileChanges : public QObject {
    Q_OBJECT

private slots:
    void changedFileEndsItsTrack_data();
    void changedFileEndsItsTrack();
};

void TestFileChanges::changedFileEndsItsTrack_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("follower cut to 100 bytes") << "b truncate 100";
    QTest::newRow("follower cut to nothing") << "b truncate 0";
    QTest::newRow("follower overwritten with junk") << "b junk";
    QTest::newRow("follower deleted") << "b delete";
    QTest::newRow("cut to 100 bytes") << "truncate 100";
    QTest::newRow("cut to nothing") << "truncate 0";
    QTest::newRow("cut to half") << "truncate half";
    QTest::newRow("replaced by another file") << "replace";
    QTest::newRow("overwritten with junk") << "junk";
    QTest::newRow("deleted") << "delete";
}

void TestFileChanges::changedFileEndsItsTrack() {
    QFETCH(QString, change);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    // a holds more than the player reads ahead of what plays (about 1 s
    // of a file like this, by the bytes), so that the change meets its reads.
    Fixtures::TWave wave;
    wave.Rate = 96000;
    wave.Bits = 24;
    wave.Frames = 96000 * 2;
    const QByteArray a = f.Folder + "a.wav";
    QVERIFY(Fixtures::WriteFile(a, Fixtures::WaveBytes(wave)));
    f.Wave("b.wav", 300);
    f.Wave("c.wav", 300);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QElapsedTimer sincePlay;
    sincePlay.start();
    QCOMPARE(f.Mode(), mpPlaying);
    QTest::qWait(200);
    const QByteArray bPath = f.Folder + "b.wav";
    if (change == "b truncate 100" || change == "b truncate 0") {
        QCOMPARE(::truncate(bPath, change.endsWith("100") ? 100 : 0), 0);
    } else if (change == "b junk") {
        QVERIFY(Fixtures::WriteFile(bPath, QByteArray(20000, 'x')));
    } else if (change == "b delete") {
        QCOMPARE(::unlink(bPath), 0);
    } else if (change.startsWith("truncate")) {
        const QByteArray to = change.mid(9).toLatin1();
        QCOMPARE(::truncate(a, to == "half" ? 44 + 96000 * 6 * 2 / 2 : to.toInt()), 0);
    } else if (change == "replace") {
        const QByteArray other = f.Wave("other.wav", 200);
        QCOMPARE(::rename(other, a), 0);
    } else if (change == "junk") {
        QVERIFY(Fixtures::WriteFile(a, QByteArray(20000, 'x')));
    } else {
        QCOMPARE(::unlink(a), 0);
    }
    if (change.startsWith("b ") && change != "b truncate 100") {
        // The readied b can no longer be opened: a plays on to its own end
        // (the change does not cut it short), then b's open shows its boxes
        // and playback rests on b, as with any file that fails to open at
        // the end of the one before.
        QTRY_VERIFY2_WITH_TIMEOUT(f.Mode() == mpStopped && f.Position() == w->MediaPlayer->Length(),
                                  qPrintable(QStringLiteral("a: mode %1 at %2")
                                                 .arg(int(f.Mode()))
                                                 .arg(f.Position())),
                                  5000);
        QVERIFY2(sincePlay.elapsed() >= 1800, qPrintable(QString::number(sincePlay.elapsed())));
        f.Tick();
        QCOMPARE(QueueIndex, 1);
        QCOMPARE(f.BoxTexts(), (QStringList{OpenErrorText, PlayErrorText}));
        QCOMPARE(f.Mode(), mpNotReady);
        return;
    }
    // Each end is waited for, then taken by one tick: a's end (however it
    // came) opens b, which plays its 300 ms before it ends in turn and c
    // follows. The end of a track is taken at most a poll late, so that b
    // may have sounded a little by then; a b skipped would end at once.
    const QByteArrayList expected = {"a.wav", "b.wav", "c.wav"};
    QElapsedTimer sinceTaken;
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY2_WITH_TIMEOUT(f.Mode() == mpStopped && f.Position() == w->MediaPlayer->Length(),
                                  qPrintable(QStringLiteral("%1: mode %2 at %3")
                                                 .arg(QString::fromLatin1(expected[i]))
                                                 .arg(int(f.Mode()))
                                                 .arg(f.Position())),
                                  5000);
        QCOMPARE(CurrentFile->FileName, f.Folder + expected[i]);
        // b cut to 100 bytes holds 7 ms of sound.
        if (i == 1 && change != "b truncate 100")
            QVERIFY2(sinceTaken.elapsed() >= 150, qPrintable(QString::number(sinceTaken.elapsed())));
        // No box on the way: only a broken a opened again after c may show one.
        QVERIFY2(f.Boxes.isEmpty(), qPrintable(f.BoxTexts().join(QLatin1Char('\n'))));
        f.Tick();
        sinceTaken.start();
        QCOMPARE(QueueIndex, (i + 1) % 3);
    }
}

QTEST_MAIN(TestFileChanges)
#include "test_filechanges.moc"

// A file that changes under the player while it plays (cut short, replaced
// by another, deleted) ends that track, and the play mode goes on with the
// entry after it: never the one after that, never a stop.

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
    QCOMPARE(f.Mode(), mpPlaying);

    // The files each tick saw playing, in turn, and how far each got.
    QByteArrayList played;
    QList<int> reached;
    auto tick = [&] {
        f.Tick();
        if (f.Mode() != mpPlaying && !(f.Mode() == mpStopped && played.size() > 0))
            return;
        const QByteArray name = CurrentFile->FileName.mid(f.Folder.size());
        if (played.isEmpty() || played.last() != name) {
            played << name;
            reached << 0;
        }
        reached.last() = qMax(reached.last(), f.Position());
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) {
        tick();
        QTest::qWait(5);
    }
    if (change.startsWith("truncate")) {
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
    // Until c has ended and the queue has come round to a again.
    t.restart();
    while (t.elapsed() < 8000 && !(played.size() >= 3 && QueueIndex == 0)) {
        tick();
        QTest::qWait(5);
    }
    const QString seen = QStringLiteral("%1 reaching %2 ms")
                             .arg(QString::fromLatin1(played.join(", ")))
                             .arg([&] {
                                 QStringList ms;
                                 for (int r : reached)
                                     ms << QString::number(r);
                                 return ms.join(QStringLiteral(", "));
                             }());
    QVERIFY2(played.size() >= 3, qPrintable(seen));
    QVERIFY2(played.mid(0, 3) == (QByteArrayList{"a.wav", "b.wav", "c.wav"}), qPrintable(seen));
    // b played through, not opened and left at once.
    QVERIFY2(reached[1] == 300, qPrintable(seen));
}

QTEST_MAIN(TestFileChanges)
#include "test_filechanges.moc"

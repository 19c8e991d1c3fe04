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
    QTest::newRow("cut to its header") << "truncate 44";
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
    const QByteArray a = f.Wave("a.wav", 3000);
    f.Wave("b.wav", 500);
    f.Wave("c.wav", 500);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QCOMPARE(f.Mode(), mpPlaying);

    // What each tick sees playing, in order.
    QByteArrayList heard;
    auto tickFor = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            f.Tick();
            if (f.Mode() == mpPlaying) {
                const QByteArray name = CurrentFile->FileName.mid(f.Folder.size());
                if (heard.isEmpty() || heard.last() != name)
                    heard << name;
            }
            QTest::qWait(5);
        }
    };
    tickFor(300);
    if (change.startsWith("truncate")) {
        const QByteArray to = change.mid(9).toLatin1();
        QCOMPARE(::truncate(a, to == "half" ? 44 + 3000 * 8 / 2 : to.toInt()), 0);
    } else if (change == "replace") {
        const QByteArray other = f.Wave("other.wav", 200);
        QCOMPARE(::rename(other, a), 0);
    } else if (change == "junk") {
        Fixtures::WriteFile(a, QByteArray(20000, 'x'));
    } else {
        QCOMPARE(::unlink(a), 0);
    }
    tickFor(4000);
    qDebug() << heard << "mode" << int(f.Mode()) << "index" << QueueIndex << f.BoxTexts();
    QVERIFY(heard.size() >= 3);
    QCOMPARE(heard.mid(0, 3), (QByteArrayList{"a.wav", "b.wav", "c.wav"}));
}

QTEST_MAIN(TestFileChanges)
#include "test_filechanges.moc"

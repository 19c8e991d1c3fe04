// The player engine of the main window: opening a file (title, open-file
// state, the open error), playing, pausing and stopping.

#include "PlaybackFixture.h"

#include "PipelineWorker.h"

class TestPlayer : public QObject {
    Q_OBJECT

private slots:
    void openTitlesTheWindow_data();
    void openTitlesTheWindow();
    void failedOpenWhilePlaying_data();
    void failedOpenWhilePlaying();
    void outputTooSlowIsNotADamagedFile();
    void stopKeepsTheFileAtItsStart();
    void playContinuesFromThePause_data();
    void playContinuesFromThePause();
};

void TestPlayer::openTitlesTheWindow_data() {
    QTest::addColumn<QByteArray>("name"); // below the fixture's folder
    QTest::addColumn<QString>("caption");
    QTest::newRow("extension") << QByteArray("Lied.wav") << "Lied - Sonello";
    QTest::newRow("only the last dot") << QByteArray("Track.01.wav") << "Track.01 - Sonello";
    QTest::newRow("no dot") << QByteArray("Ohne Endung") << "Ohne Endung - Sonello";
    QTest::newRow("dot in the folder") << QByteArray("Alben.2020/Ohne") << "Ohne - Sonello";
    QTest::newRow("only an extension") << QByteArray(".wav") << " - Sonello";
    QTest::newRow("not UTF-8") << QByteArray("Gr\xfc\xdf"
                                             "e.wav")
                               << FileNameText("Gr\xfc\xdf"
                                               "e") +
                                      " - Sonello";
}

void TestPlayer::openTitlesTheWindow() {
    QFETCH(QByteArray, name);
    QFETCH(QString, caption);
    TPlaybackFixture f;
    ::mkdir((f.Folder + "Alben.2020").constData(), 0755);
    const QByteArray path = f.Wave(name, 300);
    CurPosition = 777;
    UserStopped = true;

    f.Form->OpenFile(path);
    QCOMPARE(f.BoxTexts(), QStringList());
    QCOMPARE(f.Form->windowTitle(), caption);
    QCOMPARE(Application::Title(), caption);
    QCOMPARE(int(f.Mode()), int(mpStopped));
    QCOMPARE(f.Position(), 0);
    QCOMPARE(CurLength, 300);
    QCOMPARE(CurPosition, 0);
    QCOMPARE(CurrentFile->FileName, path);
    QCOMPARE(CurrentFile->Size, qint64(44 + 2400));
    QCOMPARE(CurrentFile->Length, 300);
    QVERIFY(UserStopped); // only a start clears it

    f.Form->StartPlayback();
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QVERIFY(!UserStopped);
    QVERIFY(f.Boxes.isEmpty());
}

void TestPlayer::failedOpenWhilePlaying_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<qint64>("size");
    QTest::newRow("not audio") << QByteArray("kein Klang") << qint64(10);
    QTest::newRow("missing") << QByteArray() << qint64(-1);
    Fixtures::TWave empty;
    empty.Frames = 0;
    QTest::newRow("header only") << Fixtures::WaveBytes(empty) << qint64(44);
}

void TestPlayer::failedOpenWhilePlaying() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    TPlaybackFixture f;
    const QByteArray good = f.Wave("Lied.wav", 2000);
    const QByteArray bad =
        content.isEmpty() ? f.Folder + "fehlt.wav" : f.Junk("kaputt.wav", content);
    f.OpenAndPlay(good);
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    UserStopped = true;

    f.Form->OpenFile(bad);
    QCOMPARE(f.Boxes.size(), 1);
    QCOMPARE(f.Boxes[0].Text, OpenErrorText);
    QCOMPARE(f.Boxes[0].Caption, OpenErrorCaption);
    QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
    // The other file was closed; the title and the numbers still name it.
    QCOMPARE(int(f.Mode()), int(mpNotReady));
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Lied - Sonello"));
    QCOMPARE(Application::Title(), QStringLiteral("Lied - Sonello"));
    QCOMPARE(CurLength, 2000);
    // CurrentFile describes the file that failed.
    QCOMPARE(CurrentFile->FileName, bad);
    QCOMPARE(CurrentFile->Size, size);
    QCOMPARE(CurrentFile->Length, -1);

    // Nothing to play now.
    f.Form->StartPlayback();
    QCOMPARE(f.Boxes.size(), 2);
    QCOMPARE(f.Boxes[1].Text, PlayErrorText);
    QCOMPARE(f.Boxes[1].Caption, PlayErrorCaption);
    QCOMPARE(f.Boxes[1].Icon, QMessageBox::Critical);
    QVERIFY(UserStopped);
    QCOMPARE(int(f.Mode()), int(mpNotReady));
}

// The output does not answer in time (here: a worker far too slow for the
// deadline): both boxes say so, and neither calls the file damaged; the
// list's entry is not crossed out either, since its length comes from the
// headers.
void TestPlayer::outputTooSlowIsNotADamagedFile() {
    TPlaybackFixture f;
    const QByteArray path = f.Wave("Lied.wav", 2000);
    TPipelineWorker::DelayJobs(1500);
    f.OpenAndPlay(path);
    TPipelineWorker::DelayJobs(0);
    const QString text = QStringLiteral(
        "Die Audioausgabe hat nicht rechtzeitig geantwortet. Die Datei ist vermutlich in Ordnung; "
        "bitte versuchen Sie es gleich noch einmal.");
    QCOMPARE(f.BoxTexts(), QStringList({text, text}));
    QCOMPARE(f.Boxes[0].Caption, OpenErrorCaption);
    QCOMPARE(f.Boxes[1].Caption, PlayErrorCaption);
    QCOMPARE(CurrentFile->Length, 2000);
    QCOMPARE(int(f.Mode()), int(mpNotReady));

    // The next try, with the output answering, plays.
    f.Boxes.clear();
    f.OpenAndPlay(path);
    QCOMPARE(f.BoxTexts(), QStringList());
    QCOMPARE(int(f.Mode()), int(mpPlaying));
}

void TestPlayer::stopKeepsTheFileAtItsStart() {
    TPlaybackFixture f;
    const QByteArray path = f.Wave("Lied.wav", 2000);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QTRY_VERIFY(f.Position() > 0);
    RefreshIcons = false;

    Guarded([&] { f.Form->StopBtnClick(f.Form->StopBtn); });
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(int(f.Mode()), int(mpStopped));
    QCOMPARE(f.Position(), 0);
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Sonello"));
    QCOMPARE(Application::Title(), QStringLiteral("Sonello"));
    QVERIFY(UserStopped);
    QVERIFY(RefreshIcons);
    // The queue and the open file's record stay as they were.
    QCOMPARE(*PlayQueue, QByteArrayList{path});
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(CurrentFile->FileName, path);
    QCOMPARE(CurrentFile->Length, 2000);
    // Still open: Play goes on from the start.
    f.Select(-1);
    f.Play();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(int(f.Mode()), int(mpPlaying));
}

void TestPlayer::playContinuesFromThePause_data() {
    QTest::addColumn<bool>("selected");
    QTest::newRow("nothing selected") << false;
    QTest::newRow("entry selected") << true;
}

void TestPlayer::playContinuesFromThePause() {
    QFETCH(bool, selected);
    TPlaybackFixture f;
    f.Wave("a.wav", 5000);
    f.Wave("b.wav", 5000);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QTRY_VERIFY(f.Position() >= 300);

    Guarded([&] { f.Form->PauseBtnClick(f.Form->PauseBtn); });
    QCOMPARE(int(f.Mode()), int(mpPaused));
    const int paused = f.Position();
    QVERIFY(paused >= 300);
    // A selection, even of another entry, does not matter while paused.
    f.Select(selected ? 1 : -1);
    CurPosition = 1234;
    f.Play();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QVERIFY2(f.Position() >= paused, qPrintable(QString::number(f.Position())));
    QCOMPARE(CurrentFile->FileName, f.Folder + "a.wav");
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(CurLength, 5000);
    QCOMPARE(CurPosition, 0);
}

QTEST_MAIN(TestPlayer)
#include "test_player.moc"

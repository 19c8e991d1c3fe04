// The position bar: a press puts the button under the pointer, a drag with
// the left button moves it, the release seeks to the place it marks; the
// poll rests in between and a playing file pauses.

#include "PlaybackFixture.h"
#include "Timer.h"

#include <QAccessible>

class TestPositionBar : public QObject {
    Q_OBJECT

private slots:
    void pressDragRelease_data();
    void pressDragRelease();
    void hoverMovesNothing();
    void narrowBarKeepsThePosition();
    void seekOfTheOpenFile_data();
    void seekOfTheOpenFile();
    void readersFindASlider();
};

namespace {

// Mouse positions on the bar in its client coordinates, inside the two
// pixels of its sunken edge.
QPoint OnBar(int x) {
    return QPoint(x + 2, 8);
}

} // namespace

void TestPositionBar::pressDragRelease_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("pressX");
    QTest::addColumn<int>("moveX");
    QTest::addColumn<int>("leftAfterPress");
    QTest::addColumn<int>("leftAfterMove");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("position");
    QTest::newRow("drag") << Qt::LeftButton << 100 << 300 << 94 << 294 << 200000 << 102083;
    QTest::newRow("no move") << Qt::LeftButton << 100 << 100 << 94 << 94 << 200000 << 32638;
    QTest::newRow("clamped press keeps its offset")
        << Qt::LeftButton << 3 << 10 << 0 << 7 << 200000 << 2430;
    QTest::newRow("far left") << Qt::LeftButton << 100 << -400 << 94 << 0 << 200000 << 0;
    QTest::newRow("far right") << Qt::LeftButton << 100 << 2000 << 94 << 576 << 200000 << 200000;
    QTest::newRow("right end of a long file")
        << Qt::LeftButton << 588 << 588 << 576 << 576 << 4000000 << 4000000;
    QTest::newRow("right button does not drag")
        << Qt::RightButton << 100 << 300 << 94 << 94 << 200000 << 32638;
    QTest::newRow("middle button")
        << Qt::MiddleButton << 588 << 0 << 576 << 576 << 4000000 << 4000000;
}

// No file is open: the release computes the position from CurLength and
// sends nothing.
void TestPositionBar::pressDragRelease() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, pressX);
    QFETCH(int, moveX);
    QFETCH(int, leftAfterPress);
    QFETCH(int, leftAfterMove);
    QFETCH(int, length);
    QFETCH(int, position);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.SetUsableWidth(576);
    QCOMPARE(f.UsableWidth(), 576);
    w->Timer->SetEnabled(true);
    CurLength = length;
    ResumeAfterSeek = true;

    QTest::mousePress(w->TrackBar, button, {}, OnBar(pressX));
    QVERIFY(!w->Timer->Enabled());
    QVERIFY(!ResumeAfterSeek);
    QCOMPARE(w->TrackButton->Left(), leftAfterPress);
    QCOMPARE(DragAnchorX, pressX);
    QCOMPARE(DragStartLeft, leftAfterPress);

    QTest::mouseMove(w->TrackBar, OnBar(moveX));
    QCOMPARE(w->TrackButton->Left(), leftAfterMove);
    QVERIFY(!w->Timer->Enabled());

    QTest::mouseRelease(w->TrackBar, button, {}, OnBar(moveX));
    QCOMPARE(CurPosition, position);
    QCOMPARE(w->TrackButton->Left(), leftAfterMove);
    QVERIFY(w->Timer->Enabled());
    QCOMPARE(int(f.Mode()), int(mpNotReady));
    QVERIFY(f.Boxes.isEmpty());
}

void TestPositionBar::hoverMovesNothing() {
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.SetUsableWidth(576);
    QTest::mousePress(w->TrackBar, Qt::LeftButton, {}, OnBar(100));
    QTest::mouseRelease(w->TrackBar, Qt::LeftButton, {}, OnBar(100));
    QCOMPARE(w->TrackButton->Left(), 94);
    // No button is held now.
    Guarded([&] { w->TrackBarMouseMove(w->TrackBar, {}, 300, 8); });
    QCOMPARE(w->TrackButton->Left(), 94);
}

void TestPositionBar::narrowBarKeepsThePosition() {
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.SetUsableWidth(0);
    QCOMPARE(f.UsableWidth(), 0);
    CurLength = 200000;
    CurPosition = 1234;
    QTest::mousePress(w->TrackBar, Qt::LeftButton, {}, OnBar(5));
    QVERIFY(!w->Timer->Enabled());
    QTest::mouseRelease(w->TrackBar, Qt::LeftButton, {}, OnBar(5));
    QCOMPARE(CurPosition, 1234);
    QVERIFY(w->Timer->Enabled());
    QVERIFY(f.Boxes.isEmpty());
}

void TestPositionBar::seekOfTheOpenFile_data() {
    QTest::addColumn<int>("before"); // mode of the open file before the press
    QTest::addColumn<int>("during");
    QTest::addColumn<int>("after");
    QTest::newRow("playing plays on") << int(mpPlaying) << int(mpPaused) << int(mpPlaying);
    QTest::newRow("paused ends up stopped") << int(mpPaused) << int(mpPaused) << int(mpStopped);
    QTest::newRow("stopped") << int(mpStopped) << int(mpStopped) << int(mpStopped);
}

// A 20 s file; the button dropped at the middle of the bar stands for 10 s.
void TestPositionBar::seekOfTheOpenFile() {
    QFETCH(int, before);
    QFETCH(int, during);
    QFETCH(int, after);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.SetUsableWidth(576);
    f.Form->OpenFile(f.Wave("a.wav", 20000));
    if (before != mpStopped) {
        w->StartPlayback();
        QTRY_VERIFY(f.Position() > 0);
    }
    if (before == mpPaused)
        w->PauseBtnClick(w->PauseBtn);
    QCOMPARE(int(f.Mode()), before);
    w->Timer->SetEnabled(true);

    QTest::mousePress(w->TrackBar, Qt::LeftButton, {}, OnBar(294));
    QCOMPARE(int(f.Mode()), during);
    QCOMPARE(ResumeAfterSeek, before == mpPlaying);
    QCOMPARE(w->TrackButton->Left(), 288);
    const int held = f.Position();
    QVERIFY(held < 10000);

    QTest::mouseRelease(w->TrackBar, Qt::LeftButton, {}, OnBar(294));
    QCOMPARE(CurPosition, 10000);
    QCOMPARE(int(f.Mode()), after);
    if (after == mpPlaying)
        QVERIFY2(f.Position() >= 10000, qPrintable(QString::number(f.Position())));
    else
        QCOMPARE(f.Position(), 10000);
    QVERIFY(w->Timer->Enabled());

    // The poll takes over again; a file left stopped shows the play button.
    w->Timer->SetEnabled(false);
    f.Tick();
    QCOMPARE(w->PlayBtn->isHidden(), after == mpPlaying);
    QVERIFY(CurPosition >= 10000);
    QVERIFY(w->TrackButton->Left() >= 288);
    QVERIFY(f.Boxes.isEmpty());
}

// To a reader the bar is a slider with no parts of its own, over the open
// file's whole seconds, saying the elapsed and the total time.
void TestPositionBar::readersFindASlider() {
    TPlaybackFixture f;
    TForm1* w = f.Form;
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(w->TrackBar);
    QVERIFY(slider && slider->valueInterface());
    QCOMPARE(slider->role(), QAccessible::Slider);
    QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Position"));
    QCOMPARE(slider->childCount(), 0);
    auto said = [&] {
        QAccessibleValueInterface* value = slider->valueInterface();
        return QStringLiteral("%1..%2 at %3: %4")
            .arg(value->minimumValue().toInt())
            .arg(value->maximumValue().toInt())
            .arg(value->currentValue().toInt())
            .arg(slider->text(QAccessible::Description));
    };
    QCOMPARE(said(), QStringLiteral("0..0 at 0: 0:00"));

    w->OpenFile(f.LongWave("lang.wav", 200000));
    w->MediaPlayer->SetPosition(65999);
    f.Tick();
    QCOMPARE(said(), QStringLiteral("0..200 at 65: 1:05 von 3:20"));
    // Where a drag of the bar lets go.
    w->TrackBarMouseDown(w->TrackBar, Qt::LeftButton, {}, 0, 5);
    w->TrackBarMouseUp(w->TrackBar, Qt::LeftButton, {}, 0, 5);
    QCOMPARE(said(), QStringLiteral("0..200 at 0: 0:00 von 3:20"));
}

QTEST_MAIN(TestPositionBar)
#include "test_positionbar.moc"

// The play queue: built from the list by a double-click, Enter or the first
// Play, walked by Next and Previous, at random in the random mode.

#include "PlaybackFixture.h"

#include <QSet>

// Every test sets up its own TPlaybackFixture, because the queue, its index and the current file
// are reached as globals and checked directly. A slot ending in _data fills the rows, and QtTest
// runs the slot of the same name once for each of them.
class TestQueue : public QObject {
    Q_OBJECT

private slots:
    void startFromTheList_data();
    void startFromTheList();
    void brokenEntryShowsThreeBoxes();
    void playReplaysTheQueueEntry();
    void firstPlayStartsWhereTheBarStands_data();
    void firstPlayStartsWhereTheBarStands();
    void nextAndPreviousWrapAround_data();
    void nextAndPreviousWrapAround();
    void randomNeverPicksTheCurrentEntry_data();
    void randomNeverPicksTheCurrentEntry();
    void randomWithOneEntryTakesItAgain();
    void notReadyChangesNothing_data();
    void notReadyChangesNothing();
    void onlyTheLeftButtonDoubleClicks_data();
    void onlyTheLeftButtonDoubleClicks();
    void ctrlEnterWhilePlayingDoesNothing_data();
    void ctrlEnterWhilePlayingDoesNothing();
};

// Selects a play mode through its menu item.
static void SelectMode(QAction* item) {
    // Triggering the action takes the path a click in the menu takes. A failing check leaves only
    // this helper: the calling test is marked as failed but runs on.
    item->trigger();
    QVERIFY(item->isChecked());
}

void TestQueue::startFromTheList_data() {
    QTest::addColumn<int>("gesture");
    // 0 stands for the double-click; the other values are the key codes the test sends.
    QTest::newRow("double-click") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestQueue::startFromTheList() {
    QFETCH(int, gesture);
    TPlaybackFixture f;
    QByteArrayList paths;
    // The paths are collected in the order the list shows the entries, so paths[i] belongs to
    // entry i.
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        paths << f.Wave(name, 300);
    // The listing has to come before c.wav is written again, so that its entry still holds the old
    // length of 300 when the start measures the file.
    f.ListFolder();
    QCOMPARE(f.Form->FileView->Count(), 5);
    // The file changed after the loader measured it: the start measures it
    // again.
    f.Wave("c.wav", 30000);
    *PlayQueue = {"/alt/x.wav"};
    // Where the bar's button stands does not matter here.
    f.Form->TrackButton->SetLeft(288);

    // The same item is read again after the start, which shows that its own columns were updated.
    TListItem* third = f.Entry(2);
    if (gesture == 0) {
        // Item views take mouse events on their viewport. The click before and the release after
        // make up the sequence a real double-click sends.
        QWidget* viewport = f.Form->FileView->viewport();
        const QPoint p = f.Form->FileView->visualItemRect(third).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, p);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, p);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, p);
    } else {
        f.Select(2);
        QTest::keyClick(f.Form->FileView, Qt::Key(gesture));
    }
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    // 15000 ms is half of the rewritten 30 s, so the check tells a start near the beginning from
    // one halfway through the file.
    QVERIFY2(f.Position() < 15000, qPrintable(QString::number(f.Position())));
    QCOMPARE(f.BoxTexts(), QStringList());
    // The queue is replaced, not added to: the path put in beforehand is gone.
    QCOMPARE(*PlayQueue, paths);
    QCOMPARE(QueueIndex, 2);
    QVERIFY(RefreshIcons);
    QCOMPARE(CurrentFile->FileName, paths[2]);
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("c - Sonello"));
    // 44 bytes of header and 8 bytes for each of the 30000 ms.
    QCOMPARE(third->Data()->Size, qint64(44 + 240000));
    QCOMPARE(third->text(3), SizeToText(44 + 240000));
    QCOMPARE(third->Data()->Length, 30000);
    QCOMPARE(third->text(1), QStringLiteral("0:30"));
    // The other entries keep what the loader found.
    QCOMPARE(f.Entry(1)->Data()->Length, 300);
}

void TestQueue::brokenEntryShowsThreeBoxes() {
    TPlaybackFixture f;
    const QByteArray a = f.Wave("a.wav", 2000);
    const QByteArray b = f.Junk("b.wav");
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    // Written again after the listing, so the start has a known size of 20 bytes to find.
    f.Junk("b.wav", QByteArray(20, 'x'));
    TListItem* broken = f.Entry(1);
    // A mark in the length column: if it is still there at the end, nothing wrote to that column.
    broken->setText(1, QStringLiteral("?"));
    RefreshIcons = false;

    QWidget* viewport = f.Form->FileView->viewport();
    const QPoint p = f.Form->FileView->visualItemRect(broken).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, p);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, p);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, p);

    QCOMPARE(f.Boxes.size(), 3);
    QCOMPARE(f.Boxes[0].Text, OpenErrorText);
    QCOMPARE(f.Boxes[0].Caption, OpenErrorCaption);
    QCOMPARE(f.Boxes[1].Text, PlayErrorText);
    QCOMPARE(f.Boxes[1].Caption, PlayErrorCaption);
    // Reading the length of nothing ends the handler in the default box.
    QCOMPARE(f.Boxes[2].Text, NotOpenText);
    // The caption still names a, the entry played before, so the title had not moved on to b when
    // the handler ended.
    QCOMPARE(f.Boxes[2].Caption, QStringLiteral("a - Sonello"));
    for (const TRecordedBox& box : f.Boxes)
        QCOMPARE(box.Icon, QMessageBox::Critical);
    // The failed start does not let a go on playing.
    QCOMPARE(int(f.Mode()), int(mpNotReady));
    // Done before the failure: the queue and the size.
    QCOMPARE(*PlayQueue, QByteArrayList({a, b}));
    QCOMPARE(QueueIndex, 1);
    QVERIFY(RefreshIcons);
    QCOMPARE(broken->Data()->Size, qint64(20));
    QCOMPARE(broken->text(3), QStringLiteral("20 Byte"));
    // Not reached: the length.
    QCOMPARE(broken->Data()->Length, -1);
    QCOMPARE(broken->text(1), QStringLiteral("?"));
}

void TestQueue::playReplaysTheQueueEntry() {
    TPlaybackFixture f;
    const QByteArray a = f.Wave("a.wav", 5000);
    f.Wave("b.wav", 300);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    // Playing past 500 ms first is what makes the later check for less than 500 ms prove a
    // restart.
    QTRY_VERIFY(f.Position() >= 500);

    // Another entry selected (as after browsing elsewhere): the queue's
    // current entry starts again, the selection is not looked at.
    f.Select(1);
    // The bar's button counts only for the first Play, when the queue is still empty; here it must
    // not shift the start.
    f.Form->TrackButton->SetLeft(288);
    RefreshIcons = false;
    f.Play();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QVERIFY2(f.Position() < 500, qPrintable(QString::number(f.Position())));
    QCOMPARE(CurrentFile->FileName, a);
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(PlayQueue->size(), 2);
    QVERIFY(RefreshIcons);
}

void TestQueue::firstPlayStartsWhereTheBarStands_data() {
    QTest::addColumn<int>("usable");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("start");
    // The start is left * length / usable, here 288 * 200000 / 576 = 100000.
    QTest::newRow("middle") << 576 << 288 << 200000 << 100000;
    QTest::newRow("start") << 576 << 0 << 200000 << 0;
    // 200000 / 576 is 347.2, and the fraction is dropped.
    QTest::newRow("truncated") << 576 << 1 << 200000 << 347;
    // 576 * 4000000 is 2304000000, more than a 32-bit int holds, so the product needs a wider
    // type.
    QTest::newRow("end of a long file") << 576 << 576 << 4000000 << 4000000;
    // Without usable width there is nothing to divide by, and the file starts at 0.
    QTest::newRow("no room") << 0 << 0 << 200000 << 0;
    // Plain division of -5 by -5 would give the whole length; a negative width has to count as no
    // room as well.
    QTest::newRow("less than none") << -5 << -5 << 200000 << 0;
}

void TestQueue::firstPlayStartsWhereTheBarStands() {
    QFETCH(int, usable);
    QFETCH(int, left);
    QFETCH(int, length);
    QFETCH(int, start);
    TPlaybackFixture f;
    const QByteArray path = f.LongWave("Lang.wav", length);
    const QByteArray other = f.Wave("zwei.wav", 300);
    f.ListFolder();
    f.SetUsableWidth(usable);
    QCOMPARE(f.UsableWidth(), usable);
    f.Form->TrackButton->SetLeft(left);
    f.Select(0);
    // A value no row expects, so a position left untouched cannot pass, not even where the start
    // is 0.
    CurPosition = 1234;

    f.Play();
    QCOMPARE(f.BoxTexts(), QStringList());
    QCOMPARE(*PlayQueue, QByteArrayList({path, other}));
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(CurrentFile->FileName, path);
    QCOMPARE(CurLength, length);
    QCOMPARE(CurPosition, start);
    QVERIFY2(f.Position() >= start, qPrintable(QString::number(f.Position())));
    // A start at the very end may be over before the mode is read, so playing is required only of
    // the other rows.
    QVERIFY(start == length || f.Mode() == mpPlaying);
    TListItem* entry = f.Entry(0);
    QCOMPARE(entry->Data()->Size, 44 + qint64(length) * 8);
    QCOMPARE(entry->text(3), SizeToText(44 + qint64(length) * 8));
    QCOMPARE(entry->Data()->Length, length);
    QCOMPARE(entry->text(1), TimeToText(length));
}

void TestQueue::nextAndPreviousWrapAround_data() {
    QTest::addColumn<int>("mode"); // 0 Default, 1 This, 2 Repeat, 3 RepeatAll
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("to");
    QTest::newRow("next") << 0 << 0 << true << 1;
    // The step wraps around the three entries: (2 + 1) % 3 = 0.
    QTest::newRow("next on the last") << 0 << 2 << true << 0;
    QTest::newRow("previous") << 0 << 2 << false << 1;
    QTest::newRow("previous on the first") << 0 << 0 << false << 2;
    // The modes for one track do not hold the queue in place when the user asks for another entry.
    QTest::newRow("this track: next on the last") << 1 << 2 << true << 0;
    QTest::newRow("repeat: previous on the first") << 2 << 0 << false << 2;
    QTest::newRow("repeat all: next") << 3 << 1 << true << 2;
}

void TestQueue::nextAndPreviousWrapAround() {
    QFETCH(int, mode);
    QFETCH(int, from);
    QFETCH(bool, next);
    QFETCH(int, to);
    TPlaybackFixture f;
    QByteArrayList paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        paths << f.Wave(name, 2000);
    f.ListFolder();
    const TForm1* w = f.Form;
    // The order of the items has to match the numbers in the mode column.
    SelectMode(QList<QAction*>{w->PlayModeDefaultItem, w->PlayModeThisItem, w->PlayModeRepeatItem,
                               w->PlayModeRepeatAllItem}[mode]);
    f.Select(from);
    f.DblClick();
    // The file must have moved off 0, and CurPosition gets a false value below, so that the 0
    // expected after the step is really set by it.
    QTRY_VERIFY(f.Position() > 0);
    RefreshIcons = false;
    CurPosition = 1234;

    next ? f.Next() : f.Previous();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(QueueIndex, to);
    QCOMPARE(CurrentFile->FileName, paths[to]);
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QCOMPARE(CurPosition, 0);
    QVERIFY(RefreshIcons);
    QCOMPARE(*PlayQueue, paths);
}

void TestQueue::randomNeverPicksTheCurrentEntry_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("draws");
    QTest::newRow("five entries") << 5 << 40;
    // With two entries the current one is ruled out and one is left, so each draw has to switch
    // sides.
    QTest::newRow("two entries alternate") << 2 << 8;
}

void TestQueue::randomNeverPicksTheCurrentEntry() {
    QFETCH(int, entries);
    QFETCH(int, draws);
    TPlaybackFixture f;
    // The names run a.wav, b.wav and so on, one letter for each entry.
    for (int i = 0; i < entries; ++i)
        f.Wave(QByteArray(1, char('a' + i)) + ".wav", 2000);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    // Chosen only after the start, so the draws begin from a known entry, index 0.
    SelectMode(f.Form->PlayModeRandomItem);

    // The entry started first is not put in; it counts once a draw comes back to it. With two
    // entries that is the second draw.
    QSet<int> chosen;
    // Even draws use Next and odd ones Previous, so both buttons are held to the random choice.
    for (int i = 0; i < draws; ++i) {
        const int old = QueueIndex;
        (i % 2 == 0) ? f.Next() : f.Previous();
        // Checked before the index is used, since at() must not be called outside the list.
        QVERIFY(QueueIndex >= 0 && QueueIndex < entries);
        QVERIFY2(QueueIndex != old, qPrintable(QStringLiteral("draw %1").arg(i)));
        QCOMPARE(CurrentFile->FileName, PlayQueue->at(QueueIndex));
        QCOMPARE(int(f.Mode()), int(mpPlaying));
        chosen.insert(QueueIndex);
    }
    QVERIFY(f.Boxes.isEmpty());
    // Every entry had its turn (the chance that one of five is missed in
    // forty draws is below one in a hundred thousand).
    QCOMPARE(chosen.size(), entries);
}

// With a single entry there is no other to draw, so the rule against the current one gives way:
// Next must neither search forever nor leave the queue.
void TestQueue::randomWithOneEntryTakesItAgain() {
    TPlaybackFixture f;
    const QByteArray only = f.Wave("a.wav", 2000);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    SelectMode(f.Form->PlayModeRandomItem);
    f.Next();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(QueueIndex, 0);
    QCOMPARE(CurrentFile->FileName, only);
    QCOMPARE(int(f.Mode()), int(mpPlaying));
}

void TestQueue::notReadyChangesNothing_data() {
    QTest::addColumn<bool>("random");
    QTest::addColumn<bool>("next");
    QTest::newRow("next") << false << true;
    QTest::newRow("previous") << false << false;
    QTest::newRow("random next") << true << true;
    QTest::newRow("random previous") << true << false;
}

void TestQueue::notReadyChangesNothing() {
    QFETCH(bool, random);
    QFETCH(bool, next);
    TPlaybackFixture f;
    QByteArrayList paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        paths << f.Wave(name, 300);
    *PlayQueue = paths;
    // The middle of three entries: Next could go to 2 and Previous to 0, so only the missing open
    // file keeps the index where it is.
    QueueIndex = 1;
    if (random)
        SelectMode(f.Form->PlayModeRandomItem);
    CurPosition = 1234;
    RefreshIcons = false;
    QCOMPARE(int(f.Mode()), int(mpNotReady));

    // The false position and the cleared flag set above would show a step that did part of its
    // work before giving up.
    next ? f.Next() : f.Previous();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(QueueIndex, 1);
    QCOMPARE(CurPosition, 1234);
    QVERIFY(!RefreshIcons);
    QCOMPARE(CurrentFile->FileName, QByteArray());
    QCOMPARE(int(f.Mode()), int(mpNotReady));
}

void TestQueue::onlyTheLeftButtonDoubleClicks_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestQueue::onlyTheLeftButtonDoubleClicks() {
    QFETCH(Qt::MouseButton, button);
    TPlaybackFixture f;
    f.Wave("a.wav", 300);
    f.Wave("b.wav", 300);
    f.ListFolder();
    QWidget* viewport = f.Form->FileView->viewport();
    const QPoint p = f.Form->FileView->visualItemRect(f.Entry(1)).center();
    // The same sequence of events that starts an entry with the left button, so the button is the
    // only difference.
    QTest::mouseClick(viewport, button, {}, p);
    QTest::mouseDClick(viewport, button, {}, p);
    QTest::mouseRelease(viewport, button, {}, p);
    QCOMPARE(int(f.Mode()), int(mpNotReady));
    QVERIFY(PlayQueue->isEmpty());
    QCOMPARE(CurrentFile->FileName, QByteArray());
    QVERIFY(f.Boxes.isEmpty());
}

void TestQueue::ctrlEnterWhilePlayingDoesNothing_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return);
    QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter);
}

// While a file plays "&Wiedergeben" is disabled: its shortcut, taken by the
// menu before the list sees it, does nothing, and the selected entry does
// not start.
void TestQueue::ctrlEnterWhilePlayingDoesNothing() {
    QFETCH(int, key);
    TPlaybackFixture f;
    const QByteArray a = f.Wave("a.wav", 5000);
    f.Wave("b.wav", 5000);
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    // The poll is run by hand, because it is what brings the menu's enabled state in line with the
    // playing file.
    f.Tick();
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QVERIFY(!f.Form->PlayItem->isEnabled());

    // Selecting b makes a wrong start visible: the current file and the queue index would both
    // change.
    f.Select(1);
    f.Form->FileView->setFocus();
    QTest::keyClick(f.Form->FileView, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QCOMPARE(CurrentFile->FileName, a);
    QCOMPARE(QueueIndex, 0);
    QVERIFY(f.Boxes.isEmpty());
}

// The moc file has to be included below, because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestQueue)
#include "test_queue.moc"

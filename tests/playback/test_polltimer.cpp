// The 1 ms poll: buttons and menu items per player mode, the position bar's
// button, the time label, the playing icon, and what follows the natural
// end of a track in each play mode.

#include "PlaybackFixture.h"
#include "Timer.h"

#include <QTest>

class TestPollTimer : public QObject {
    Q_OBJECT

private slots:
    void controlsFollowTheMode_data();
    void controlsFollowTheMode();
    void nextAndPreviousNeedTwoEntries_data();
    void nextAndPreviousNeedTwoEntries();
    void buttonFollowsThePosition_data();
    void buttonFollowsThePosition();
    void timeLabelShowsTheOpenFile();
    void playingIconMarksTheQueueEntry();
    void endOfTrack_data();
    void endOfTrack();
    void ticksRunInsideTheTicksOwnBoxes();
    void aControlChangedByOtherHandsIsPutBack_data();
    void aControlChangedByOtherHandsIsPutBack();
    void steadyTicksRepaintNothing_data();
    void steadyTicksRepaintNothing();
};

namespace {

enum TState { NoFile, NoFileSelected, Stopped, Playing, Paused };
enum TChange { ShowPlay, HidePause, EnableStop, DisablePlayItem, EnableNext, EnablePauseItem };

// The widgets of a window that are painted, in the order of their paint events.
class TPaintLog : public QObject {
public:
    explicit TPaintLog(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    QList<QWidget*> Painted;

    // Paints now whatever waits to be painted, through a repaint of the
    // given widget; the widgets painted since the last call, less that one,
    // its children and the widgets behind it.
    QList<QWidget*> Flush(QWidget* through) {
        through->repaint();
        QList<QWidget*> others;
        for (QWidget* w : std::as_const(Painted))
            if (w != through && !through->isAncestorOf(w) && !w->isAncestorOf(through))
                others << w;
        Painted.clear();
        return others;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Painted << static_cast<QWidget*>(watched);
        return false;
    }
};

QList<int> Icons(const TPlaybackFixture& f) {
    QList<int> icons;
    for (int i = 0; i < f.Form->FileView->Count(); ++i)
        icons << f.Entry(i)->IconIndex();
    return icons;
}

} // namespace

void TestPollTimer::controlsFollowTheMode_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("playShown");
    QTest::addColumn<bool>("playEnabled");
    QTest::addColumn<bool>("pauseEnabled");
    QTest::addColumn<bool>("stopEnabled");
    QTest::addColumn<bool>("playItem");
    QTest::addColumn<bool>("pauseItem");
    QTest::addColumn<bool>("stopItem");
    QTest::newRow("no file") << int(NoFile) << true << false << false << false << false << false
                             << false;
    QTest::newRow("no file, entry selected")
        << int(NoFileSelected) << true << true << false << false << true << false << false;
    QTest::newRow("stopped") << int(Stopped) << true << true << true << false << true << false
                             << false;
    QTest::newRow("playing") << int(Playing) << false << true << true << true << false << true
                             << true;
    QTest::newRow("paused") << int(Paused) << true << true << true << true << true << false << true;
}

void TestPollTimer::controlsFollowTheMode() {
    QFETCH(int, state);
    QFETCH(bool, playShown);
    QFETCH(bool, playEnabled);
    QFETCH(bool, pauseEnabled);
    QFETCH(bool, stopEnabled);
    QFETCH(bool, playItem);
    QFETCH(bool, pauseItem);
    QFETCH(bool, stopItem);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    const QByteArray path = f.Wave("a.wav", 5000);
    f.ListFolder();
    f.Select(state == NoFileSelected ? 0 : -1);
    if (state >= Stopped)
        w->OpenFile(path);
    if (state >= Playing)
        w->StartPlayback();
    if (state == Paused)
        w->PauseBtnClick(w->PauseBtn);
    // A tick has set them once; then every control is put in the state it
    // must not keep, by other hands than the tick's.
    f.Tick();
    w->PlayBtn->setVisible(!playShown);
    w->PauseBtn->setVisible(playShown);
    w->PlayBtn->setEnabled(!playEnabled);
    w->PauseBtn->setEnabled(!pauseEnabled);
    w->StopBtn->setEnabled(!stopEnabled);
    w->PlayItem->setEnabled(!playItem);
    w->PauseItem->setEnabled(!pauseItem);
    w->StopItem->setEnabled(!stopItem);

    f.Tick();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(!w->PlayBtn->isHidden(), playShown);
    QCOMPARE(!w->PauseBtn->isHidden(), !playShown);
    QCOMPARE(w->PlayBtn->isEnabled(), playEnabled);
    QCOMPARE(w->PauseBtn->isEnabled(), pauseEnabled);
    QCOMPARE(w->StopBtn->isEnabled(), stopEnabled);
    QCOMPARE(w->PlayItem->isEnabled(), playItem);
    QCOMPARE(w->PauseItem->isEnabled(), pauseItem);
    QCOMPARE(w->StopItem->isEnabled(), stopItem);
}

void TestPollTimer::nextAndPreviousNeedTwoEntries_data() {
    QTest::addColumn<int>("entries"); // -1: no queue yet, as in the first ticks
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no queue yet") << -1 << false << false;
    QTest::newRow("empty") << 0 << false << false;
    QTest::newRow("one") << 1 << false << false;
    QTest::newRow("one, playing") << 1 << true << false;
    QTest::newRow("two") << 2 << false << true;
    QTest::newRow("two, playing") << 2 << true << true;
    QTest::newRow("five") << 5 << false << true;
}

void TestPollTimer::nextAndPreviousNeedTwoEntries() {
    QFETCH(int, entries);
    QFETCH(bool, playing);
    QFETCH(bool, enabled);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    for (int i = 0; i < entries; ++i)
        PlayQueue->append(f.Wave(QByteArray(1, char('a' + i)) + ".wav", 5000));
    if (playing)
        f.OpenAndPlay(PlayQueue->at(0));
    if (entries < 0)
        PlayQueue.reset();
    for (QWidget* b : {static_cast<QWidget*>(w->NextBtn), static_cast<QWidget*>(w->PreviousBtn)})
        b->setEnabled(!enabled);
    w->NextItem->setEnabled(!enabled);
    w->PreviousItem->setEnabled(!enabled);

    f.Tick();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(w->NextBtn->isEnabled(), enabled);
    QCOMPARE(w->PreviousBtn->isEnabled(), enabled);
    QCOMPARE(w->NextItem->isEnabled(), enabled);
    QCOMPARE(w->PreviousItem->isEnabled(), enabled);
}

void TestPollTimer::buttonFollowsThePosition_data() {
    QTest::addColumn<int>("length"); // 0: no file
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("left");
    QTest::newRow("a quarter") << 200000 << 50000 << 144;
    QTest::newRow("start") << 200000 << 0 << 0;
    QTest::newRow("truncated, not rounded") << 200000 << 347 << 0;
    QTest::newRow("end of a long file") << 4000000 << 4000000 << 576;
    QTest::newRow("no file: the button stays") << 0 << 0 << 123;
}

void TestPollTimer::buttonFollowsThePosition() {
    QFETCH(int, length);
    QFETCH(int, position);
    QFETCH(int, left);
    TPlaybackFixture f;
    f.SetUsableWidth(576);
    QCOMPARE(f.UsableWidth(), 576);
    if (length > 0) {
        f.Form->OpenFile(f.LongWave("lang.wav", length));
        QCOMPARE(CurLength, length);
        f.Form->MediaPlayer->SetPosition(position);
        QCOMPARE(f.Position(), position);
    }
    f.Form->TrackButton->SetLeft(123);

    f.Tick();
    QVERIFY(f.Boxes.isEmpty());
    QCOMPARE(f.Form->TrackButton->Left(), left);
    // At the very end the same tick rewinds the file.
    QCOMPARE(CurPosition, position == length ? 0 : position);
}

void TestPollTimer::timeLabelShowsTheOpenFile() {
    TPlaybackFixture f;
    TForm1* w = f.Form;
    QCOMPARE(w->TimeLbl->Caption(), QStringLiteral("0:00"));
    w->TimeLbl->SetCaption(QStringLiteral("7:07"));
    f.Tick();
    QCOMPARE(w->TimeLbl->Caption(), QStringLiteral("7:07")); // no file: unchanged

    w->OpenFile(f.LongWave("lang.wav", 200000));
    w->MediaPlayer->SetPosition(65000);
    f.Tick();
    QCOMPARE(w->TimeLbl->Caption(), QStringLiteral("1:05"));
    w->MediaPlayer->SetPosition(5999);
    f.Tick();
    QCOMPARE(w->TimeLbl->Caption(), QStringLiteral("0:05"));

    // It runs with the file and holds in the pause.
    w->MediaPlayer->SetPosition(9500);
    w->StartPlayback();
    QTRY_VERIFY(f.Position() >= 10000);
    w->PauseBtnClick(w->PauseBtn);
    f.Tick();
    QCOMPARE(w->TimeLbl->Caption(), TimeToText(f.Position()));
    QVERIFY(w->TimeLbl->Caption().startsWith(QStringLiteral("0:1")));

    const QString shown = w->TimeLbl->Caption();
    w->MediaPlayer->Close();
    f.Tick();
    QCOMPARE(w->TimeLbl->Caption(), shown);
    QVERIFY(f.Boxes.isEmpty());
}

void TestPollTimer::playingIconMarksTheQueueEntry() {
    TPlaybackFixture f;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        f.Wave(name, 5000);
    f.ListFolder();
    f.Tick();
    QCOMPARE(Icons(f), QList<int>({0, 0, 0}));

    f.Select(1);
    f.DblClick();
    f.Tick();
    QCOMPARE(Icons(f), QList<int>({0, 1, 0}));
    QVERIFY(!RefreshIcons);

    Guarded([&] { f.Form->StopBtnClick(f.Form->StopBtn); });
    f.Tick();
    QCOMPARE(Icons(f), QList<int>({0, 0, 0}));

    // Play with nothing selected goes on through the player alone: the
    // entry stays unmarked even when the icons are drawn again.
    f.Select(-1);
    f.Play();
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    RefreshIcons = true;
    f.Tick();
    QCOMPARE(Icons(f), QList<int>({0, 0, 0}));

    // A start marks the new current entry.
    f.Next();
    f.Tick();
    QCOMPARE(Icons(f), QList<int>({0, 0, 1}));
    QVERIFY(f.Boxes.isEmpty());
}

void TestPollTimer::endOfTrack_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("mode"); // 0 Default, 1 This, 2 Repeat, 3 RepeatAll, 4 Random
    QTest::addColumn<QString>("follows");
    QTest::newRow("default: the first after the last") << 3 << 0 << "first";
    QTest::newRow("repeat all: the first after the last") << 3 << 3 << "first";
    QTest::newRow("random: another entry") << 3 << 4 << "another";
    QTest::newRow("random: the only entry again") << 1 << 4 << "same";
    QTest::newRow("repeat: the same again") << 3 << 2 << "same";
    QTest::newRow("this track: stopped at the start") << 3 << 1 << "nothing";
}

// Plays the last entry of the list to its end with the poll running, then
// checks what the play mode started.
void TestPollTimer::endOfTrack() {
    QFETCH(int, entries);
    QFETCH(int, mode);
    QFETCH(QString, follows);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    // The entries that may follow are long, so they are still playing when
    // the test looks; only the last one plays to its end.
    for (int i = 0; i < entries - 1; ++i)
        f.Wave(QByteArray(1, char('a' + i)) + ".wav", 5000);
    const QByteArray last = f.Wave("z.wav", 300);
    f.ListFolder();
    QList<QAction*>{w->PlayModeDefaultItem, w->PlayModeThisItem, w->PlayModeRepeatItem,
                    w->PlayModeRepeatAllItem, w->PlayModeRandomItem}[mode]
        ->trigger();
    const int lastIndex = entries - 1;
    f.Select(lastIndex);
    f.DblClick();
    QCOMPARE(int(f.Mode()), int(mpPlaying));

    // Waits, with the poll running, until what follows the end has begun;
    // then stops the poll so that nothing moves on while the test looks.
    int lastPosition = -1;
    bool settled = false;
    auto until = [&](bool condition) {
        if (!settled && condition) {
            settled = true;
            w->Timer->SetEnabled(false);
        }
        return settled;
    };
    auto restarted = [&] {
        const int p = f.Position();
        const bool dropped = QueueIndex == lastIndex && p < lastPosition;
        lastPosition = p;
        return dropped;
    };
    w->Timer->SetEnabled(true);
    if (follows == "first" || follows == "another")
        QTRY_VERIFY(until(QueueIndex != lastIndex));
    else if (follows == "same")
        QTRY_VERIFY(until(restarted()));
    else
        QTRY_VERIFY(until(f.Mode() == mpStopped && f.Position() == 0));
    QVERIFY(f.Boxes.isEmpty());

    if (follows == "first")
        QCOMPARE(QueueIndex, 0);
    else if (follows == "another")
        QVERIFY(QueueIndex >= 0 && QueueIndex < lastIndex);
    else
        QCOMPARE(QueueIndex, lastIndex);
    QCOMPARE(CurrentFile->FileName, PlayQueue->at(QueueIndex));
    QCOMPARE(int(f.Mode()), follows == "nothing" ? int(mpStopped) : int(mpPlaying));

    if (follows == "nothing") {
        // It stays there: no later tick sees an end again.
        for (int i = 0; i < 3; ++i)
            f.Tick();
        QCOMPARE(int(f.Mode()), int(mpStopped));
        QCOMPARE(f.Position(), 0);
        QCOMPARE(CurPosition, 0);
        QCOMPARE(CurrentFile->FileName, last);
    }
    // The entry that plays (or, in this-track mode, played last) keeps or
    // gets its playing icon.
    f.Tick();
    QList<int> icons(entries, 0);
    icons[QueueIndex] = 1;
    QCOMPARE(Icons(f), icons);
    QVERIFY(f.Boxes.isEmpty());
}

// Default mode goes on from a file that ends to one that fails to open: the
// tick that found the end waits in the open-error box and then in the
// play-error box, and the poll goes on inside both.
void TestPollTimer::ticksRunInsideTheTicksOwnBoxes() {
    TPlaybackFixture f;
    TForm1* w = f.Form;
    f.Wave("a.wav", 300);
    f.Junk("b.wav");
    f.ListFolder();
    f.Select(0);
    f.DblClick();
    QCOMPARE(int(f.Mode()), int(mpPlaying));

    int ticks = 0;
    const std::function<void()> tick = w->Timer->OnTimer;
    w->Timer->OnTimer = [&, tick] {
        ++ticks;
        tick();
    };
    struct TInBox {
        QString Caption;
        int Ticks;
        bool PlayShown;
        int ButtonLeft;
    };
    QList<TInBox> inBoxes;
    // Each box waits 100 ms with the message loop running, as a modal box does.
    Application::SetMessageBoxHook(
        [&](const QString& text, const QString& caption, QMessageBox::Icon icon) {
            f.Boxes.append({text, caption, icon});
            const int before = ticks;
            QEventLoop box;
            QTimer::singleShot(100, &box, &QEventLoop::quit);
            box.exec();
            inBoxes.append({caption, ticks - before, !w->PlayBtn->isHidden(),
                            w->TrackButton->Left()});
        });
    w->Timer->SetEnabled(true);
    QTRY_COMPARE(f.Boxes.size(), 2);
    w->Timer->SetEnabled(false);
    QCOMPARE(f.BoxTexts(), QStringList({OpenErrorText, PlayErrorText}));
    QCOMPARE(inBoxes.size(), 2);
    for (const TInBox& box : inBoxes) {
        QVERIFY2(box.Ticks > 0, qPrintable(box.Caption));
        // No file is open: the nested ticks show the play button and move
        // the bar's button back to the start.
        QVERIFY2(box.PlayShown, qPrintable(box.Caption));
        QCOMPARE(box.ButtonLeft, 0);
    }
    QCOMPARE(QueueIndex, 1);
}

// Ticks that find the player as the last one did still put back a control
// that something else has changed in between; one change at a time.
void TestPollTimer::aControlChangedByOtherHandsIsPutBack_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("change");
    QTest::newRow("play button shown while playing") << int(Playing) << int(ShowPlay);
    QTest::newRow("pause button hidden while playing") << int(Playing) << int(HidePause);
    QTest::newRow("stop button enabled while stopped") << int(Stopped) << int(EnableStop);
    QTest::newRow("play item disabled while stopped") << int(Stopped) << int(DisablePlayItem);
    QTest::newRow("next button enabled, one entry") << int(Stopped) << int(EnableNext);
    QTest::newRow("pause item enabled while paused") << int(Paused) << int(EnablePauseItem);
}

void TestPollTimer::aControlChangedByOtherHandsIsPutBack() {
    QFETCH(int, state);
    QFETCH(int, change);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    PlayQueue->append(f.LongWave("lang.wav", 200000));
    w->OpenFile(PlayQueue->at(0));
    if (state >= Playing)
        w->StartPlayback();
    if (state == Paused)
        w->PauseBtnClick(w->PauseBtn);
    f.Tick();
    f.Tick();

    struct TControls {
        bool PlayShown, PauseShown, StopEnabled, PlayItem, NextEnabled, PauseItem;
        bool operator==(const TControls&) const = default;
    };
    auto controls = [w] {
        return TControls{!w->PlayBtn->isHidden(),  !w->PauseBtn->isHidden(),
                         w->StopBtn->isEnabled(),  w->PlayItem->isEnabled(),
                         w->NextBtn->isEnabled(),  w->PauseItem->isEnabled()};
    };
    const TControls before = controls();
    switch (change) {
    case ShowPlay:
        w->PlayBtn->show();
        break;
    case HidePause:
        w->PauseBtn->hide();
        break;
    case EnableStop:
        w->StopBtn->setEnabled(true);
        break;
    case DisablePlayItem:
        w->PlayItem->setEnabled(false);
        break;
    case EnableNext:
        w->NextBtn->setEnabled(true);
        break;
    case EnablePauseItem:
        w->PauseItem->setEnabled(true);
        break;
    }
    QVERIFY(!(controls() == before)); // the change is one the tick must undo
    f.Tick();
    QVERIFY(controls() == before);
}

// A tick re-applies every state a hundred times a second; when nothing has
// changed, nothing may be painted again.
void TestPollTimer::steadyTicksRepaintNothing_data() {
    QTest::addColumn<int>("state");
    QTest::newRow("no file") << int(NoFile);
    QTest::newRow("no file, entry selected") << int(NoFileSelected);
    QTest::newRow("stopped") << int(Stopped);
    QTest::newRow("paused") << int(Paused);
}

void TestPollTimer::steadyTicksRepaintNothing() {
    QFETCH(int, state);
    TPlaybackFixture f;
    TForm1* w = f.Form;
    const QByteArray path = f.LongWave("lang.wav", 200000);
    f.ListFolder();
    f.Select(state == NoFileSelected ? 0 : -1);
    if (state >= Stopped)
        w->OpenFile(path);
    if (state == Stopped)
        w->MediaPlayer->SetPosition(65000);
    if (state == Paused) {
        w->StartPlayback();
        w->PauseBtnClick(w->PauseBtn);
    }
    f.Tick();
    w->repaint(); // what the first tick changed is painted

    // The play-mode indicators are no business of the tick's: repainting
    // them paints whatever else waits to be painted.
    TPaintLog log(w);
    for (int i = 0; i < 100; ++i) {
        f.Tick();
        QCoreApplication::processEvents();
    }
    QCOMPARE(log.Flush(w->PlayModeBox), QList<QWidget*>());

    // The log does see what a tick changes: a button that it puts back.
    w->StopBtn->setEnabled(!w->StopBtn->isEnabled());
    f.Tick();
    QVERIFY(log.Flush(w->PlayModeBox).contains(w->StopBtn));
}

QTEST_MAIN(TestPollTimer)
#include "test_polltimer.moc"

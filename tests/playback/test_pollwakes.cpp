// The main window's poll sleeps while no file plays and nothing happens, and
// each thing that could change what its next tick sees wakes it: the next
// tick is due within 10 ms and comes. While a file plays it never sleeps.

#include "PlaybackFixture.h"
#include "Splash.h"

#include <QTest>
#include <QWheelEvent>

#include <functional>

class TestPollWakes : public QObject {
    Q_OBJECT

private slots:
    void eachEventWakesThePoll_data();
    void eachEventWakesThePoll();
    void theSplashTimersTickWakesThePoll();
    void aBoxThatOpensWakesThePoll();
    void aPlayingFileKeepsThePollAwake();
    void theEndOfTheOutputsPlayOutWakesThePoll();
};

namespace {

// Runs the loop for ms, as the program's loop runs: waiting for events
// (QTest's waits only poll for them, and the loop never says that it is
// about to wait).
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

using TStep = std::function<void(TPlaybackFixture&)>;

// Counts the poll's ticks; the poll runs by itself.
struct TPollWatch {
    TForm1* Form;
    int Ticks = 0;
    explicit TPollWatch(TForm1* form) : Form(form) {
        const std::function<void()> tick = form->Timer->OnTimer;
        form->Timer->OnTimer = [this, tick] {
            ++Ticks;
            tick();
        };
        form->Timer->SetEnabled(true);
    }
    // Asleep, and staying so once the loop has waited in between (the tick
    // that follows the handlers of the last wake has come).
    bool Asleep() const {
        auto asleep = [this] { return Form->Timer->Asleep(); };
        if (!QTest::qWaitFor(asleep, 5000))
            return false;
        Pump(50);
        return QTest::qWaitFor(asleep, 5000);
    }
    // A tick has come since ticks, or one is due within the platform's 10 ms.
    bool TickComing(int ticks) const {
        const int left = Form->Timer->MsToNextTick();
        return Ticks > ticks || (left >= 0 && left <= 10);
    }
};

QPoint InList(TPlaybackFixture& f, int entry) {
    return f.Form->FileView->visualItemRect(f.Entry(entry)).center();
}

} // namespace

void TestPollWakes::eachEventWakesThePoll_data() {
    QTest::addColumn<TStep>("before"); // then the poll falls asleep
    QTest::addColumn<TStep>("event");
    const TStep nothing = [](TPlaybackFixture&) {};
    auto viewport = [](TPlaybackFixture& f) { return f.Form->FileView->viewport(); };

    QTest::newRow("key in the list")
        << nothing
        << TStep([](TPlaybackFixture& f) { QTest::keyClick(f.Form->FileView, Qt::Key_Down); });
    QTest::newRow("menu shortcut")
        << nothing << TStep([](TPlaybackFixture& f) { QTest::keyClick(f.Form, Qt::Key_F10); });
    QTest::newRow("mouse click") << nothing << TStep([=](TPlaybackFixture& f) {
        QTest::mouseClick(viewport(f), Qt::LeftButton, {}, InList(f, 1));
    });
    QTest::newRow("mouse press") << nothing << TStep([=](TPlaybackFixture& f) {
        QTest::mousePress(viewport(f), Qt::LeftButton, {}, InList(f, 0));
    });
    QTest::newRow("double-click") << nothing << TStep([=](TPlaybackFixture& f) {
        QTest::mouseDClick(viewport(f), Qt::LeftButton, {}, InList(f, 0));
    });
    QTest::newRow("mouse move") << nothing << TStep([=](TPlaybackFixture& f) {
        QTest::mouseMove(viewport(f), InList(f, 1));
    });
    QTest::newRow("wheel") << nothing << TStep([=](TPlaybackFixture& f) {
        const QPointF at = InList(f, 0);
        QWheelEvent wheel(at, viewport(f)->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport(f), &wheel);
    });
    // The media keys and panels post their commands; so does the player
    // when it changes by itself, and the loader's and file systems' workers.
    QTest::newRow("queued call") << nothing << TStep([](TPlaybackFixture& f) {
        QMetaObject::invokeMethod(
            f.Form, [] {}, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
    });
    QTest::newRow("single shot") << nothing << TStep([](TPlaybackFixture& f) {
        QTimer::singleShot(0, f.Form, [] {});
        QCoreApplication::sendPostedEvents();
    });
    QTest::newRow("window shown") << TStep([](TPlaybackFixture& f) { f.Form->hide(); })
                                  << TStep([](TPlaybackFixture& f) { f.Form->show(); });
    QTest::newRow("window resized") << nothing << TStep([](TPlaybackFixture& f) {
        f.SetClientSize(DesignedClientWidth + 40, DesignedClientHeight);
    });
    QTest::newRow("focus") << TStep([](TPlaybackFixture& f) { f.Form->TreeView->setFocus(); })
                           << TStep([](TPlaybackFixture& f) {
                                  f.Form->FileView->setFocus();
                                  QVERIFY(f.Form->FileView->hasFocus());
                              });
}

void TestPollWakes::eachEventWakesThePoll() {
    QFETCH(TStep, before);
    QFETCH(TStep, event);
    TPlaybackFixture f;
    f.Wave("a.wav", 5000);
    f.Wave("b.wav", 5000);
    f.ListFolder();
    TPollWatch poll(f.Form);
    before(f);
    QVERIFY(poll.Asleep());

    // Nothing happens: no tick, and none is due.
    const int ticks = poll.Ticks;
    Pump(200);
    QCOMPARE(poll.Ticks, ticks);
    QCOMPARE(f.Form->Timer->MsToNextTick(), -1);

    event(f);
    QVERIFY(poll.TickComing(ticks));
    QTRY_VERIFY(poll.Ticks > ticks);
    QVERIFY(f.Boxes.isEmpty());
}

// The splash timer ticks once, a second after the splash window opened; the
// poll ticks after it (the reveal changes the window; the tick alone wakes
// it, TestTimer shows that).
void TestPollWakes::theSplashTimersTickWakesThePoll() {
    TPlaybackFixture f;
    TPollWatch poll(f.Form);
    SplashForm = new TSplashForm;
    int pollTicksAtSplash = -1;
    bool comingAfterSplash = false;
    const std::function<void()> reveal = SplashForm->Timer->OnTimer;
    SplashForm->Timer->OnTimer = [&] {
        pollTicksAtSplash = poll.Ticks;
        reveal();
    };
    QVERIFY(poll.Asleep());
    QTRY_VERIFY_WITH_TIMEOUT(pollTicksAtSplash >= 0, 5000);
    comingAfterSplash = poll.TickComing(pollTicksAtSplash);
    QVERIFY(comingAfterSplash);
    QTRY_VERIFY(poll.Ticks > pollTicksAtSplash);
    delete SplashForm;
    SplashForm = nullptr;
}

// A box that a handler opens is a window that opens: the poll ticks in it,
// also where the tests stand in for the box.
void TestPollWakes::aBoxThatOpensWakesThePoll() {
    TPlaybackFixture f;
    TPollWatch poll(f.Form);
    QVERIFY(poll.Asleep());
    bool coming = false;
    int ticksInBox = 0;
    Application::SetMessageBoxHook([&](const QString&, const QString&, QMessageBox::Icon) {
        const int before = poll.Ticks;
        coming = poll.TickComing(before);
        QTest::qWait(50);
        ticksInBox = poll.Ticks - before;
    });
    Guarded([&] { f.Form->OpenFile(f.Junk("kaputt.wav")); });
    QVERIFY(coming);
    QVERIFY(ticksInBox > 0);
}

// While a file plays, the poll ticks every 10 ms whatever else happens: it
// never sleeps. A pause lets it sleep after the next tick.
void TestPollWakes::aPlayingFileKeepsThePollAwake() {
    TPlaybackFixture f;
    f.LongWave("lang.wav", 200000);
    f.ListFolder();
    TPollWatch poll(f.Form);
    QVERIFY(poll.Asleep());
    QTest::mouseDClick(f.Form->FileView->viewport(), Qt::LeftButton, {}, InList(f, 0));
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    const int ticks = poll.Ticks;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const int left = f.Form->Timer->MsToNextTick();
        QVERIFY2(left >= 0 && left <= 10, qPrintable(QString::number(left)));
    }
    QVERIFY(poll.Ticks > ticks);
    QVERIFY(!f.Form->PauseBtn->isHidden());
    f.Form->PauseBtnClick(f.Form->PauseBtn);
    QVERIFY(poll.Asleep());
    QVERIFY(!f.Form->PlayBtn->isHidden());
}

// At the natural end in this-track mode the poll rests the file at 0 and
// falls asleep; the output plays out what it holds meanwhile, and the
// player tells when that is over, so that a tick lets it pause the
// pipeline: one tick comes with nothing else happening, then it sleeps.
void TestPollWakes::theEndOfTheOutputsPlayOutWakesThePoll() {
    TPlaybackFixture f;
    f.Wave("a.wav", 200);
    f.ListFolder();
    f.Form->PlayModeThisItem->trigger();
    TPollWatch poll(f.Form);
    f.Select(0);
    f.DblClick();
    QCOMPARE(int(f.Mode()), int(mpPlaying));
    QTRY_VERIFY_WITH_TIMEOUT(f.Mode() == mpStopped && CurPosition == 0 && f.Form->Timer->Asleep(),
                             5000);
    const int ticks = poll.Ticks;
    QTRY_VERIFY_WITH_TIMEOUT(poll.Ticks > ticks, 2000);
    QVERIFY(poll.Asleep());
    const int after = poll.Ticks;
    Pump(300);
    QCOMPARE(poll.Ticks, after);
    QCOMPARE(int(f.Mode()), int(mpStopped));
    QVERIFY(f.Boxes.isEmpty());
}

QTEST_MAIN(TestPollWakes)
#include "test_pollwakes.moc"

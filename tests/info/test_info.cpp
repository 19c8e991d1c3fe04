// The about window: what closes it and what does not.

#include "FormFixture.h"
#include "Info.h"
#include "Timer.h"

#include <QApplication>
#include <QLabel>
#include <QCloseEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QWindow>

class TestInfo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsThePicture();
    void mousePressCloses_data();
    void mousePressCloses();
    void keys_data();
    void keys();
    void focusToMainWindowCloses();
    void otherProgramDoesNotClose();
    void showsAgainAtTheSamePlace();
    void disabledShortcutDoesNothing();
    void altF4EndsTheProgram_data();
    void altF4EndsTheProgram();
    void stayOnTopOnlyWhileTheProgramIsActive();

private:
    void Open() {
        Fixture->Form->InfoMenu->trigger();
        QVERIFY(QTest::qWaitForWindowActive(InfoForm));
    }

    std::unique_ptr<TFormFixture> Fixture;
};

void TestInfo::init() {
    Fixture = std::make_unique<TFormFixture>();
    InfoForm = new TInfoForm;
}

void TestInfo::cleanup() {
    delete InfoForm;
    InfoForm = nullptr;
    Fixture.reset();
}

void TestInfo::showsThePicture() {
    QVERIFY(InfoForm->isHidden());
    Open();
    QVERIFY(InfoForm->isVisible());
    QCOMPARE(InfoForm->size(), QSize(432, 213));
    QCOMPARE(InfoForm->SplashImage->geometry(), QRect(0, 0, 432, 213));
    QVERIFY(InfoForm->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(InfoForm->windowFlags() & Qt::WindowStaysOnTopHint);
}

void TestInfo::mousePressCloses_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestInfo::mousePressCloses() {
    QFETCH(Qt::MouseButton, button);
    Open();
    QTest::mousePress(InfoForm->SplashImage, button, {}, QPoint(200, 100));
    QVERIFY(InfoForm->isHidden());
}

void TestInfo::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << true;
    QTest::newRow("arrow") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << true;
    QTest::newRow("F5, no shortcut") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << false;
    // A main-menu shortcut runs its command and leaves the window open.
    QTest::newRow("F12 shortcut") << int(Qt::Key_F12) << Qt::KeyboardModifiers() << false;
}

// A shortcut of a disabled item ("&Stop" with nothing playing) is taken by
// the menu and does nothing: the window stays open. Here Ctrl is already
// held when the window gets the focus; Ctrl pressed alone would close it.
void TestInfo::disabledShortcutDoesNothing() {
    Fixture->Form->Timer->SetEnabled(false);
    Guarded([this] { Fixture->Form->TimerTimer(Fixture->Form->Timer); });
    QVERIFY(!Fixture->Form->StopItem->isEnabled());
    Open();
    QTest::simulateEvent(InfoForm, true, Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"),
                         false);
    QVERIFY(InfoForm->isVisible());
    QVERIFY(Fixture->Boxes.isEmpty());
}

void TestInfo::keys() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    Open();
    QTest::keyClick(InfoForm, Qt::Key(key), modifiers);
    QCOMPARE(InfoForm->isHidden(), closes);
    if (key == Qt::Key_F12)
        QVERIFY(!Fixture->Form->PlayModeRandomBtn->isHidden());
}

void TestInfo::focusToMainWindowCloses() {
    Open();
    QApplication::setActiveWindow(Fixture->Form);
    QVERIFY(InfoForm->isHidden());
}

void TestInfo::otherProgramDoesNotClose() {
    Open();
    QApplication::setActiveWindow(nullptr);
    QVERIFY(InfoForm->isVisible());
}

void TestInfo::showsAgainAtTheSamePlace() {
    Open();
    const QPoint place = InfoForm->pos();
    InfoForm->move(place + QPoint(10, 10));
    QTest::keyClick(InfoForm, Qt::Key_Escape);
    Open();
    QCOMPARE(InfoForm->pos(), place + QPoint(10, 10));
}

void TestInfo::altF4EndsTheProgram_data() {
    QTest::addColumn<QString>("how");
    // Alt pressed alone closes the window and the main window takes the
    // focus; F4 then reaches it with Alt held.
    QTest::newRow("Alt, then F4") << "keys";
    // Alt held already when the window got the focus: only F4 arrives.
    QTest::newRow("F4 with Alt held") << "F4";
    // A window manager takes Alt+F4 itself and asks the window to close.
    QTest::newRow("window manager") << "close";
}

void TestInfo::altF4EndsTheProgram() {
    QFETCH(QString, how);
    Open();
    QTimer press;
    press.setSingleShot(true);
    connect(&press, &QTimer::timeout, [&] {
        if (how == "keys") {
            QTest::simulateEvent(InfoForm, true, Qt::Key_Alt, Qt::AltModifier, QString(), false);
            QVERIFY(InfoForm->isHidden());
            QTRY_VERIFY(Fixture->Form->isActiveWindow());
            QTest::simulateEvent(Fixture->Form, true, Qt::Key_F4, Qt::AltModifier, QString(),
                                 false);
        } else if (how == "F4") {
            QTest::simulateEvent(InfoForm, true, Qt::Key_F4, Qt::AltModifier, QString(), false);
        } else {
            QCloseEvent request;
            QSpontaneKeyEvent::setSpontaneous(&request);
            QCoreApplication::sendEvent(InfoForm->windowHandle(), &request);
        }
    });
    // A program that goes on running is ended with code 1.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    press.start(0);
    stillRunning.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(Fixture->Form->isHidden());
    QVERIFY(StopLoading);
}

void TestInfo::stayOnTopOnlyWhileTheProgramIsActive() {
    Open();
    QWindow* window = InfoForm->windowHandle();
    QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
    // The platform reports that another program is active: the window stays
    // open but no longer covers it.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(InfoForm->isVisible());
    QVERIFY(!(window->flags() & Qt::WindowStaysOnTopHint));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(InfoForm->isVisible());
    QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
}

// The application object the program has.
int main(int argc, char** argv) {
    TApplication app;
    TApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TestInfo test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_info.moc"

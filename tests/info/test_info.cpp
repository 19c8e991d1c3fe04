// The about window: what closes it and what does not.

#include "FormFixture.h"
#include "Info.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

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

QTEST_MAIN(TestInfo)
#include "test_info.moc"

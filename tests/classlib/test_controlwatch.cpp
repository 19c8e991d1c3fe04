// The watch on controls: which changes it notes, by whatever hand, and
// that setting a state a control already has is no change.

#include "ControlWatch.h"

#include <QAction>
#include <QTest>
#include <QWidget>

#include <functional>

class TestControlWatch : public QObject {
    Q_OBJECT

private slots:
    void notesChanges_data();
    void notesChanges();
};

namespace {

// Button sits inside Panel, so a state set on the panel reaches it through its parent. Window is
// declared first because the others take it, directly or through Panel, as their parent, and it
// deletes them.
struct TWindow {
    QWidget Window;
    QWidget* Panel = new QWidget(&Window);
    QWidget* Button = new QWidget(Panel);
    QAction* Item = new QAction(&Window);
};

using TChange = std::function<void(TWindow&)>;

} // namespace

// QFETCH and addColumn need the metatype, and the macro must stand outside any namespace and
// before the first addColumn<TChange>.
Q_DECLARE_METATYPE(TChange)

void TestControlWatch::notesChanges_data() {
    QTest::addColumn<TChange>("change");
    QTest::addColumn<bool>("changed");
    QTest::newRow("button disabled") << TChange([](TWindow& w) { w.Button->setEnabled(false); })
                                     << true;
    QTest::newRow("button hidden") << TChange([](TWindow& w) { w.Button->hide(); }) << true;
    // Nothing is set on the button itself: Qt disables it along with its parent, and the watch,
    // given only the button, must still notice.
    QTest::newRow("its panel disabled") << TChange([](TWindow& w) { w.Panel->setEnabled(false); })
                                        << true;
    QTest::newRow("item disabled") << TChange([](TWindow& w) { w.Item->setEnabled(false); })
                                   << true;
    QTest::newRow("states set as they are")
        << TChange([](TWindow& w) {
               w.Button->setEnabled(true);
               w.Button->setVisible(true);
               w.Panel->setEnabled(true);
               w.Item->setEnabled(true);
           })
        << false;
    // A new text makes the action emit the same changed() signal as disabling it does, yet neither
    // its enabled state nor the button's differs.
    QTest::newRow("other properties") << TChange([](TWindow& w) {
        w.Button->move(5, 5);
        w.Button->setToolTip(QStringLiteral("Wiedergabe"));
        w.Item->setText(QStringLiteral("&Wiedergabe"));
        w.Button->update();
    }) << false;
}

void TestControlWatch::notesChanges() {
    QFETCH(TChange, change);
    QFETCH(bool, changed);
    TWindow w;
    w.Window.show();
    TControlWatch* watch = new TControlWatch(&w.Window, {w.Button}, {w.Item});
    QVERIFY(watch->Changed()); // nothing known at first
    // Drops the initial "changed" answer; otherwise the rows expecting false would fail whatever
    // the change did.
    watch->Forget();
    change(w);
    QCOMPARE(watch->Changed(), changed);
    watch->Forget();
    QVERIFY(!watch->Changed());
}

QTEST_MAIN(TestControlWatch)
#include "test_controlwatch.moc"

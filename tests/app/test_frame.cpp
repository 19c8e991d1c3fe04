// The main window's frame: start-up state, panel and bottom-bar geometry,
// the splitter, the menus, the reveal and the close.

#include "Artwork.h"
#include "ClassicStyle.h"
#include "Contrast.h"
#include "FormFixture.h"
#include "TreeNodeInfo.h"
#include "FileExt.h"
#include "Info.h"
#include "Splash.h"
#include "Timer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>

#include <QAccessible>
#include <QAction>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void startUpState();
    void designedGeometry();
    void widerWindowMovesOnlyTheRightEnd();
    void splitterDrag_data();
    void splitterDrag();
    void splitterFollowsRealMouse();
    void menuCaptionsAndShortcuts_data();
    void menuCaptionsAndShortcuts();
    void playModeCycleAndMenu();
    void disabledItemShortcutDoesNothing_data();
    void disabledItemShortcutDoesNothing();
    void modeItemsShowRadioMarks();
    void revealCentresWithoutClamping();
    void focusGoesToTheFirstControl();
    void altAloneEntersTheMenuBar_data();
    void altAloneEntersTheMenuBar();
    void closeStopsLoaderAndHidesSplash();
    void windowsAreFramesToReaders();
    void readersAreToldWhatChanges();
    void glyphsStandOutOnAnyPalette_data();
    void glyphsStandOutOnAnyPalette();
};

void TestFrame::startUpState() {
    TFormFixture f;
    QCOMPARE(Application::Title(), QStringLiteral("Sonello"));
    QCOMPARE(SavedWidth, 751);
    QCOMPARE(SavedHeight, 546);
    QVERIFY(PlayQueue && PlayQueue->isEmpty());
    QVERIFY(CurrentFile);
    QCOMPARE(CurrentFile->FileName, QByteArray());
    QCOMPARE(CurrentFile->Length, 0);
    QCOMPARE(CurrentFile->Size, 0);
    QCOMPARE(f.Form->TreeView->topLevelItemCount(), 3);
    QCOMPARE(f.Root(0)->text(0), QStringLiteral("Arbeitsplatz"));
    QCOMPARE(f.Root(1)->text(0), QStringLiteral("Wiedergabe"));
    QCOMPARE(f.Root(2)->text(0), QStringLiteral("Wiedergabelisten"));
    QCOMPARE(f.Root(1)->childCount(), 0);
    QCOMPARE(f.Root(2)->childCount(), 0);
    // "/" is always mounted and always the first drive.
    QVERIFY(f.Root(0)->childCount() >= 1);
    QVERIFY(f.Root(0)->child(0)->text(0).endsWith(QStringLiteral("(/)")));
    QVERIFY(!f.Root(0)->isExpanded());
    // The window was shown: the four file columns are up.
    QCOMPARE(AppliedLayout, DefaultFileLayout);
    QVERIFY(FileColumnsShown);
    QCOMPARE(f.Form->FileView->ColumnCount(), 4);
}

void TestFrame::designedGeometry() {
    TFormFixture f;
    TForm1* w = f.Form;
    QCOMPARE(w->FormClient->geometry().size(), QSize(743, 500));
    const struct {
        const char* name;
        QWidget* control;
        QRect rect;
    } expected[] = {
        {"TopPnl", w->TopPnl, {0, 0, 743, 5}},
        {"PlayPnl", w->PlayPnl, {0, 450, 743, 50}},
        {"LeftPnl", w->LeftPnl, {0, 5, 8, 445}},
        {"DirBox", w->DirBox, {8, 5, 225, 445}},
        {"Splitter", w->Splitter, {233, 5, 8, 445}},
        {"ClientBox", w->ClientBox, {241, 5, 494, 445}},
        {"RightPnl", w->RightPnl, {735, 5, 8, 445}},
        {"TreeView", w->TreeView, {0, 0, 225, 445}},
        {"FileView", w->FileView, {0, 0, 494, 445}},
        {"PlayBtn", w->PlayBtn, {8, 5, 41, 41}},
        {"PauseBtn", w->PauseBtn, {8, 5, 41, 41}},
        {"StopBtn", w->StopBtn, {50, 21, 25, 25}},
        {"PreviousBtn", w->PreviousBtn, {80, 21, 25, 25}},
        {"NextBtn", w->NextBtn, {106, 21, 25, 25}},
        {"TrackBar", w->TrackBar, {144, 24, 589, 17}},
        {"PlayModeBox", w->PlayModeBox, {717, 5, 16, 16}},
    };
    for (const auto& e : expected)
        QVERIFY2(e.control->geometry() == e.rect, e.name);
    // The track button sits inside the bar's two-pixel sunken edge.
    QCOMPARE(w->TrackButton->mapTo(w->TrackBar, QPoint(0, 0)), QPoint(2, 2));
    QCOMPARE(w->TrackButton->size(), QSize(13, 13));
    QVERIFY(!w->TrackButton->isEnabled());
    QVERIFY(w->PlayBtn->isVisible());
    QVERIFY(!w->PauseBtn->isVisible());
    // The time label ends five pixels left of the indicator box.
    QCOMPARE(w->TimeLbl->Caption(), QStringLiteral("0:00"));
    QCOMPARE(w->TimeLbl->Left() + w->TimeLbl->Width(), 712);
    QCOMPARE(w->TimeLbl->Width(), 24); // "0:00" in bold Liberation Sans, 12 pixels
    QCOMPARE(w->TimeLbl->Left(), 688);
    QCOMPARE(w->TimeLbl->Top(), 5);
}

void TestFrame::widerWindowMovesOnlyTheRightEnd() {
    TFormFixture f;
    TForm1* w = f.Form;
    const int labelWidth = w->TimeLbl->Width();
    f.SetClientSize(843, 500);
    QCOMPARE(w->TrackBar->Width(), 689);
    QCOMPARE(w->TimeLbl->Left(), 843 - labelWidth - 16 - 15);
    QCOMPARE(w->PlayModeBox->Left(), 817);
    QCOMPARE(w->PlayBtn->geometry(), QRect(8, 5, 41, 41));
    QCOMPARE(w->NextBtn->geometry(), QRect(106, 21, 25, 25));
    QCOMPARE(w->ClientBox->Width(), 594);

    // A longer text grows the label to the left; its right edge stays.
    w->TimeLbl->SetCaption(QStringLiteral("123:45"));
    QCOMPARE(w->TimeLbl->Left() + w->TimeLbl->Width(), 812);
    QVERIFY(w->TimeLbl->Width() > labelWidth);

    // Too narrow for the bar: its width goes negative, shown as nothing.
    f.SetClientSize(100, 500);
    QCOMPARE(w->TrackBar->Width(), 100 - 144 - 10);
    QCOMPARE(w->TrackBar->geometry().width(), 0);
}

void TestFrame::splitterDrag_data() {
    QTest::addColumn<int>("outerWidth"); // 0: as designed
    QTest::addColumn<bool>("hiddenBefore");
    QTest::addColumn<int>("pressX");
    QTest::addColumn<int>("moveX"); // in the splitter's coordinates at the press
    QTest::addColumn<int>("moves");  // moves to the same window x, each lower than the last
    QTest::addColumn<int>("origin");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("boxWidth");
    QTest::addColumn<int>("clientBoxLeft");

    // Pressing at x 3 of the splitter at 233 gives the origin 236; a move to
    // window x 93 proposes 225 + 93 - 236 = 82, below 100: the box and the
    // left margin hide and the list takes their room.
    QTest::newRow("hide below 100") << 0 << false << 3 << -140 << 1 << 236 << false << 82 << 8;
    // Further moves that propose the same width leave the splitter at the
    // window's left edge.
    QTest::newRow("hide, then move down") << 0 << false << 3 << -140 << 3 << 236 << false << 82
                                          << 8;
    QTest::newRow("widen") << 0 << false << 3 << 53 << 1 << 236 << true << 275 << 291;
    QTest::newRow("widen, then move down") << 0 << false << 3 << 53 << 2 << 236 << true << 275
                                           << 291;
    QTest::newRow("exactly 100 stays") << 0 << false << 3 << -122 << 1 << 236 << true << 100
                                       << 116;
    // The box is never wider than the outer width less 200.
    QTest::newRow("capped at width - 200")
        << 500 << false << 3 << 203 << 1 << 236 << true << 300 << 316;
    // Below 300 pixels of width the cap is under 100: a shown box narrower than 100.
    QTest::newRow("narrow window") << 250 << false << 3 << 100 << 1 << 236 << true << 50 << 66;
    // A hidden box starts from width 0 at the window's left edge.
    QTest::newRow("show again") << 0 << true << 0 << 150 << 1 << 0 << true << 150 << 166;
    QTest::newRow("stays hidden") << 0 << true << 0 << 60 << 1 << 0 << false << 60 << 8;
    QTest::newRow("stays hidden, moved again") << 0 << true << 0 << 60 << 2 << 0 << false << 60
                                               << 8;
}

void TestFrame::splitterDrag() {
    QFETCH(int, outerWidth);
    QFETCH(bool, hiddenBefore);
    QFETCH(int, pressX);
    QFETCH(int, moveX);
    QFETCH(int, moves);
    QFETCH(int, origin);
    QFETCH(bool, shown);
    QFETCH(int, boxWidth);
    QFETCH(int, clientBoxLeft);

    TFormFixture f;
    TForm1* w = f.Form;
    if (hiddenBefore) {
        w->DirBox->hide();
        w->LeftPnl->hide();
        QCOMPARE(w->Splitter->Left(), 0);
    }
    if (outerWidth > 0)
        f.SetClientSize(outerWidth - f.FrameWidth(), 500);
    const int clientWidth = w->width();

    w->SplitterMouseMove(w->Splitter, {}, 500, 3); // no press yet: nothing happens
    QCOMPARE(w->DirBox->isHidden(), hiddenBefore);

    w->SplitterMouseDown(w->Splitter, Qt::LeftButton, {}, pressX, 3);
    QCOMPARE(SplitterOrigin, origin);
    QVERIFY(SplitterDragging);
    // The pointer stays at one window x; the splitter reports it relative
    // to where the splitter stands now.
    const int windowX = moveX + w->Splitter->Left();
    for (int i = 0; i < moves; ++i)
        w->SplitterMouseMove(w->Splitter, {}, windowX - w->Splitter->Left(), 3 + 40 * i);
    QCOMPARE(w->Splitter->Left(), clientBoxLeft - 8);
    w->SplitterMouseUp(w->Splitter, Qt::LeftButton, {}, windowX - w->Splitter->Left(), 3);
    QVERIFY(!SplitterDragging);

    QCOMPARE(!w->DirBox->isHidden(), shown);
    QCOMPARE(!w->LeftPnl->isHidden(), shown);
    QCOMPARE(w->DirBox->Width(), boxWidth);
    QCOMPARE(w->ClientBox->Left(), clientBoxLeft);
    QCOMPARE(w->Splitter->Left(), clientBoxLeft - 8);
    QCOMPARE(w->Splitter->geometry().x(), clientBoxLeft - 8);
    QCOMPARE(w->ClientBox->Left() + w->ClientBox->Width(), clientWidth - 8);
}

void TestFrame::splitterFollowsRealMouse() {
    TFormFixture f;
    TForm1* w = f.Form;
    QTest::mousePress(w->Splitter, Qt::LeftButton, {}, QPoint(3, 100));
    QCOMPARE(SplitterOrigin, 236);
    QTest::mouseMove(w->Splitter, QPoint(53, 100));
    QCOMPARE(w->DirBox->Width(), 275);
    // Dragged left until the tree hides, then straight down: the splitter
    // stays at the window's left edge, also after the release.
    QTest::mouseMove(w->Splitter, QPoint(-140 - 50, 100));
    QVERIFY(w->DirBox->isHidden());
    QCOMPARE(w->Splitter->geometry().x(), 0);
    QTest::mouseMove(w->Splitter, QPoint(93, 200));
    QCOMPARE(w->Splitter->geometry().x(), 0);
    QTest::mouseRelease(w->Splitter, Qt::LeftButton, {}, QPoint(93, 200));
    QVERIFY(!SplitterDragging);
    QCOMPARE(w->Splitter->geometry().x(), 0);
    QCOMPARE(w->ClientBox->geometry().x(), 8);
}

void TestFrame::menuCaptionsAndShortcuts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("PlayItem") << "PlayItem"
                              << "&Wiedergeben\tStrg+Enter"
                              << QKeySequence(Qt::CTRL | Qt::Key_Return);
    QTest::newRow("PauseItem") << "PauseItem"
                               << "P&ause" << QKeySequence();
    QTest::newRow("StopItem") << "StopItem"
                              << "&Stop\tStrg+S" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("NextItem") << "NextItem"
                              << "W&eiter\tAlt+Rechts" << QKeySequence(Qt::ALT | Qt::Key_Right);
    QTest::newRow("PreviousItem") << "PreviousItem"
                                  << "&Zurück\tAlt+Linksbündig"
                                  << QKeySequence(Qt::ALT | Qt::Key_Left);
    QTest::newRow("QuitMenu") << "QuitMenu"
                              << "&Beenden\tAlt+F4" << QKeySequence(Qt::ALT | Qt::Key_F4);
    QTest::newRow("PlayModeDefaultItem") << "PlayModeDefaultItem"
                                         << "&Wiedergeben\tF9" << QKeySequence(Qt::Key_F9);
    QTest::newRow("PlayModeThisItem") << "PlayModeThisItem"
                                      << "Diesen Track wiedergeben" << QKeySequence();
    QTest::newRow("PlayModeRepeatItem") << "PlayModeRepeatItem"
                                        << "&Track wiederholen\tF10" << QKeySequence(Qt::Key_F10);
    QTest::newRow("PlayModeRepeatAllItem") << "PlayModeRepeatAllItem"
                                           << "&Alle wiederholen\tF11" << QKeySequence(Qt::Key_F11);
    QTest::newRow("PlayModeRandomItem")
        << "PlayModeRandomItem"
        << "&Zufällige Wiedergabe\tF12" << QKeySequence(Qt::Key_F12);
    QTest::newRow("InfoMenu") << "InfoMenu"
                              << "&Info" << QKeySequence();
}

void TestFrame::menuCaptionsAndShortcuts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QKeySequence, key);
    TFormFixture f;
    TForm1* w = f.Form;
    const QHash<QString, QAction*> actions = {
        {"PlayItem", w->PlayItem},
        {"PauseItem", w->PauseItem},
        {"StopItem", w->StopItem},
        {"NextItem", w->NextItem},
        {"PreviousItem", w->PreviousItem},
        {"QuitMenu", w->QuitMenu},
        {"PlayModeDefaultItem", w->PlayModeDefaultItem},
        {"PlayModeThisItem", w->PlayModeThisItem},
        {"PlayModeRepeatItem", w->PlayModeRepeatItem},
        {"PlayModeRepeatAllItem", w->PlayModeRepeatAllItem},
        {"PlayModeRandomItem", w->PlayModeRandomItem},
        {"InfoMenu", w->InfoMenu},
    };
    QAction* action = actions.value(name);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), key);
    QCOMPARE(w->FileItem->title(), QStringLiteral("Datei"));
    QCOMPARE(w->RepeatMenu->title(), QStringLiteral("Wiedergabemodus"));
    QCOMPARE(w->HilfeMenu->title(), QStringLiteral("Hilfe"));
}

void TestFrame::playModeCycleAndMenu() {
    TFormFixture f;
    TForm1* w = f.Form;
    const QList<TSpeedButton*> indicators = {w->PlayModeDefaultBtn, w->PlayModeThisBtn,
                                             w->PlayModeRepeatBtn, w->PlayModeRepeatAllBtn,
                                             w->PlayModeRandomBtn};
    const QList<QAction*> items = {w->PlayModeDefaultItem, w->PlayModeThisItem,
                                   w->PlayModeRepeatItem, w->PlayModeRepeatAllItem,
                                   w->PlayModeRandomItem};
    auto mode = [&] {
        int shown = -1;
        for (int i = 0; i < 5; ++i)
            if (!indicators[i]->isHidden()) {
                if (shown >= 0)
                    return -2; // more than one visible
                shown = i;
            }
        if (shown >= 0 && !items[shown]->isChecked())
            return -3;
        return shown;
    };
    QCOMPARE(mode(), 0);
    for (int click = 1; click <= 5; ++click) {
        QTest::mouseClick(indicators[mode()], Qt::LeftButton);
        QCOMPARE(mode(), click % 5);
    }
    // F11 twice stays in RepeatAll; F10 there selects Repeat.
    QTest::keyClick(w, Qt::Key_F11);
    QTest::keyClick(w, Qt::Key_F11);
    QCOMPARE(mode(), 3);
    QTest::keyClick(w, Qt::Key_F10);
    QCOMPARE(mode(), 2);
    QTest::keyClick(w, Qt::Key_F12);
    QCOMPARE(mode(), 4);
    QTest::keyClick(w, Qt::Key_F9);
    QCOMPARE(mode(), 0);
    w->PlayModeThisItem->trigger();
    QCOMPARE(mode(), 1);
}

void TestFrame::disabledItemShortcutDoesNothing_data() {
    QTest::addColumn<bool>("inTree"); // the key goes to the tree, else to the window
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("F12, Random disabled") << false << int(Qt::Key_F12) << Qt::KeyboardModifiers();
    // With an empty queue "&Zurück" and "W&eiter" are disabled: the tree
    // neither goes to the parent node nor expands the current one.
    QTest::newRow("Alt+Left in the tree")
        << true << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("Alt+Right in the tree")
        << true << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::AltModifier);
}

// The menu takes the shortcut of a disabled item before the focused control
// sees the key, and does nothing with it.
void TestFrame::disabledItemShortcutDoesNothing() {
    QFETCH(bool, inTree);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Musik/Rock")));
    TFormFixture f;
    TForm1* w = f.Form;
    w->Timer->SetEnabled(false);
    Guarded([w] { w->TimerTimer(w->Timer); }); // no file, no queue
    QVERIFY(!w->NextItem->isEnabled());
    QVERIFY(!w->PreviousItem->isEnabled());
    w->PlayModeRandomItem->setEnabled(false);

    // A drive of the test's own, current and collapsed, with a folder in it.
    QTreeWidgetItem* computer = f.Root(0);
    qDeleteAll(computer->takeChildren());
    auto* drive = new TTreeNode;
    drive->setText(0, QStringLiteral("Laufwerk"));
    auto info = std::make_unique<TTreeNodeInfo>();
    info->Kind = nkDrive;
    info->DriveType = DRIVE_FIXED;
    info->Path = root;
    drive->SetData(std::move(info));
    computer->addChild(drive);
    w->TreeView->expandItem(computer);
    w->TreeView->setCurrentItem(drive);
    QCOMPARE(drive->childCount(), 1);
    w->TreeView->setFocus();
    const unsigned selections = SelectionCount;

    QTest::keyClick(inTree ? static_cast<QWidget*>(w->TreeView) : w, Qt::Key(key), modifiers);
    QCOMPARE(w->TreeView->currentItem(), drive);
    QVERIFY(!drive->isExpanded());
    QCOMPARE(SelectionCount, selections);
    QVERIFY(!w->PlayModeDefaultBtn->isHidden());
    QVERIFY(w->PlayModeRandomBtn->isHidden());
    QVERIFY(f.Boxes.isEmpty());

    // Enabled again, the item's shortcut runs its command.
    w->PlayModeRandomItem->setEnabled(true);
    QTest::keyClick(w, Qt::Key_F12);
    QVERIFY(!w->PlayModeRandomBtn->isHidden());
}

// The five mode items are one radio group: the checked one carries a round
// mark, drawn by the program's style where the classic style draws a tick.
void TestFrame::modeItemsShowRadioMarks() {
    TFormFixture f;
    QMenu* menu = f.Form->RepeatMenu;
    TClassicStyle style;
    menu->setStyle(&style);
    menu->popup(f.Form->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The ink of an item's row, black and white.
    auto ink = [&](QAction* item) {
        const QImage shot = menu->grab(menu->actionGeometry(item)).toImage();
        QImage ink(shot.size(), QImage::Format_Mono);
        ink.fill(0);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink.setPixel(x, y, qGray(shot.pixel(x, y)) < 128 ? 1 : 0);
        return ink;
    };
    // The mark: the leftmost ink of the checked item, up to the first blank
    // column after it, cut to its bounding box.
    const QImage row = ink(f.Form->PlayModeDefaultItem);
    auto inkedColumn = [&](int x) {
        for (int y = 0; y < row.height(); ++y)
            if (row.pixelIndex(x, y))
                return true;
        return false;
    };
    int left = 0;
    while (left < row.width() && !inkedColumn(left))
        ++left;
    int right = left;
    while (right < row.width() && inkedColumn(right))
        ++right;
    QRect box;
    for (int y = 0; y < row.height(); ++y)
        for (int x = left; x < right; ++x)
            if (row.pixelIndex(x, y))
                box |= QRect(x, y, 1, 1);
    QVERIFY(!box.isEmpty());
    const QImage mark = row.copy(box);
    // A dot is the same mirrored left to right and top to bottom; a tick is not.
    QCOMPARE(mark.mirrored(true, false), mark);
    QCOMPARE(mark.mirrored(false, true), mark);
    QVERIFY(mark.width() >= 4 && mark.width() == mark.height());

    QImage blank(box.size(), QImage::Format_Mono);
    blank.fill(0);
    QCOMPARE(ink(f.Form->PlayModeThisItem).copy(box), blank);
    f.Form->PlayModeRandomItem->trigger();
    QCOMPARE(ink(f.Form->PlayModeDefaultItem).copy(box), blank);
    QCOMPARE(ink(f.Form->PlayModeRandomItem).copy(box), mark);
    menu->hide();
    menu->setStyle(nullptr);
}

void TestFrame::revealCentresWithoutClamping() {
    ResetModuleState();
    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    SplashForm = new TSplashForm;
    Form1->show();
    QVERIFY(SplashForm->isVisible());
    QCOMPARE(SplashForm->size(), QSize(432, 213));
    QVERIFY(Form1->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(Form1->windowOpacity(), 0.0);

    SplashForm->TimerTimer(SplashForm->Timer);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(Form1->pos(), QPoint((screen.width() - 751) / 2, (screen.height() - 546) / 2));
    QVERIFY(!(Form1->windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(Form1->windowOpacity(), 1.0);
    QCOMPARE(Form1->FormClient->size(), QSize(743, 500));
    QVERIFY(Form1->isVisible());
    QVERIFY(!SplashForm->isVisible());
    QVERIFY(!SplashForm->Timer->Enabled());

    delete SplashForm;
    SplashForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    Application::SetMessageBoxHook({});
}

// At the reveal the first control of the tab order, the list, has the
// focus; Tab goes on to the tree and back. An activation that finds no
// control focused puts the focus on the list again.
void TestFrame::focusGoesToTheFirstControl() {
    ResetModuleState();
    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    SplashForm = new TSplashForm;
    Form1->show();
    SplashForm->TimerTimer(SplashForm->Timer);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(Form1->focusWidget(), Form1->FileView);
    QCOMPARE(QApplication::focusWidget(), Form1->FileView);
    QTest::keyClick(Form1->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->TreeView);
    QTest::keyClick(Form1->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->FileView);

    // The focused control goes away with its box; another window is
    // activated and then the main window again.
    Form1->TreeView->setFocus();
    Form1->DirBox->hide();
    Form1->FileView->clearFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(QApplication::focusWidget(), Form1->FileView);

    delete SplashForm;
    SplashForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    Application::SetMessageBoxHook({});
}

namespace {

// A screen reader that hears every key before the program: it takes the
// window's key events and hands copies back later, in their order (as the
// accessibility bridge does while the reader answers).
class TLateReader : public QObject {
public:
    TLateReader() { qApp->installEventFilter(this); }
    ~TLateReader() override {
        qApp->removeEventFilter(this);
        for (auto& [target, event] : FHeld)
            delete event;
    }
    void HandBack() {
        for (auto& [target, event] : FHeld)
            if (target)
                QCoreApplication::postEvent(target, event);
            else
                delete event;
        FHeld.clear();
        QCoreApplication::processEvents();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!event->spontaneous() || !watched->isWindowType() ||
            (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        FHeld.append({watched, new QKeyEvent(key->type(), key->key(), key->modifiers(),
                                             key->text(), key->isAutoRepeat())});
        return true;
    }

private:
    QList<std::pair<QPointer<QObject>, QKeyEvent*>> FHeld;
};

} // namespace

void TestFrame::altAloneEntersTheMenuBar_data() {
    QTest::addColumn<QString>("from"); // the control with the focus
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("entered");
    QTest::newRow("list") << "list"
                          << "" << true;
    QTest::newRow("tree") << "tree"
                          << "" << true;
    QTest::newRow("no control") << "window"
                                << "" << true;
    // Down typed just before Alt comes back from the reader after Alt's press.
    QTest::newRow("reader hands keys back late") << "tree"
                                                 << "reader" << true;
    // Alt with another key or a click is that combination.
    QTest::newRow("Alt+Left") << "list"
                              << "key" << false;
    QTest::newRow("Alt and a click") << "list"
                                     << "click" << false;
}

// Alt pressed and released alone highlights the first menu with the focus
// on the menu bar; Down opens it, Esc twice goes back, and a second Alt
// leaves the mode with the focus back where it was.
void TestFrame::altAloneEntersTheMenuBar() {
    QFETCH(QString, from);
    QFETCH(QString, meanwhile);
    QFETCH(bool, entered);
    TFormFixture f;
    TForm1* w = f.Form;
    w->Timer->SetEnabled(false);
    TClassicStyle style;
    w->MainMenu->setStyle(&style);
    QWidget* control = from == "list"   ? static_cast<QWidget*>(w->FileView)
                       : from == "tree" ? static_cast<QWidget*>(w->TreeView)
                                        : static_cast<QWidget*>(w);
    control->setFocus();
    QCOMPARE(QApplication::focusWidget(), control);
    QWindow* window = w->windowHandle();
    auto inKeyboardMode = [&] {
        return w->MainMenu->activeAction() == w->FileItem->menuAction() &&
               w->MainMenu->hasFocus() && !QApplication::activePopupWidget();
    };

    std::unique_ptr<TLateReader> reader;
    if (meanwhile == "reader") {
        reader = std::make_unique<TLateReader>();
        QTest::keyClick(window, Qt::Key_Down);
    }
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    if (meanwhile == "key") {
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    } else if (meanwhile == "click") {
        QTest::mouseClick(window, Qt::LeftButton, Qt::AltModifier,
                          w->PlayModeBox->mapTo(w, QPoint(8, 8)));
    }
    QTest::keyRelease(window, Qt::Key_Alt);
    if (reader)
        reader->HandBack();
    QCOMPARE(inKeyboardMode(), entered);
    if (!entered) {
        QVERIFY(!w->MainMenu->activeAction());
        w->MainMenu->setStyle(nullptr);
        return;
    }
    if (meanwhile == "reader")
        reader.reset();

    QTest::keyClick(window, Qt::Key_Down);
    QTRY_COMPARE(QApplication::activePopupWidget(), w->FileItem);
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(inKeyboardMode());
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(w->MainMenu->activeAction(), w->RepeatMenu->menuAction());
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!w->MainMenu->activeAction());
    QCOMPARE(QApplication::focusWidget(), control);

    // In and out by Alt.
    QTest::keyClick(window, Qt::Key_Alt);
    QVERIFY(inKeyboardMode());
    QTest::keyClick(window, Qt::Key_Alt);
    QVERIFY(!w->MainMenu->activeAction());
    QCOMPARE(QApplication::focusWidget(), control);
    // F10 is a command of its own, not the menu bar.
    QTest::keyClick(window, Qt::Key_F10);
    QVERIFY(!w->PlayModeRepeatBtn->isHidden());
    QVERIFY(!w->MainMenu->activeAction());
    w->MainMenu->setStyle(nullptr);
}

void TestFrame::closeStopsLoaderAndHidesSplash() {
    TFormFixture f;
    SplashForm = new TSplashForm;
    QVERIFY(SplashForm->isVisible());
    f.Form->QuitMenu->trigger();
    QVERIFY(StopLoading);
    QVERIFY(!SplashForm->isVisible());
    QVERIFY(!f.Form->isVisible());
    delete SplashForm;
    SplashForm = nullptr;
}

// Readers announce the program's windows as frames with their titles; boxes
// and menus keep the roles Qt gives them.
void TestFrame::windowsAreFramesToReaders() {
    TFormFixture f;
    SplashForm = new TSplashForm;
    TInfoForm info;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Sonello"), QStringLiteral("Fehler"));
    const struct {
        QWidget* Window;
        QAccessible::Role Role;
        QString Name;
    } expected[] = {
        {f.Form, QAccessible::Window, QStringLiteral("Sonello")},
        {SplashForm, QAccessible::Window, QStringLiteral("SplashForm")},
        {&info, QAccessible::Window, QStringLiteral("Info")},
        {&box, QAccessible::AlertMessage, QStringLiteral("Sonello")},
        {f.Form->FileItem, QAccessible::PopupMenu, QStringLiteral("Datei")},
    };
    for (const auto& e : expected) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(e.Window);
        QVERIFY(reader);
        QCOMPARE(reader->role(), e.Role);
        QCOMPARE(reader->text(QAccessible::Name), e.Name);
    }
    delete SplashForm;
    SplashForm = nullptr;
}

// Readers learn the play mode from a status that is never on the screen
// (so that it does not speak up when the window shows) and is named after
// the mode shown; the title and a node opened or closed are told by events,
// which need a reader's bus (the end-to-end test hears them).
void TestFrame::readersAreToldWhatChanges() {
    TFormFixture f;
    TForm1* w = f.Form;
    w->Timer->SetEnabled(false);
    QVERIFY(w->PlayModeNews && w->PlayModeNews->isHidden());
    QAccessibleInterface* news = QAccessible::queryAccessibleInterface(w->PlayModeNews);
    QVERIFY(news);
    QCOMPARE(news->role(), QAccessible::Notification);
    QCOMPARE(news->text(QAccessible::Description), QStringLiteral("Wiedergabemodus"));
    const struct {
        int Key;
        QString Name;
    } modes[] = {{0, QStringLiteral("Wiedergeben")},
                 {Qt::Key_F11, QStringLiteral("Alle wiederholen")},
                 {Qt::Key_F12, QStringLiteral("Zufällige Wiedergabe")},
                 {Qt::Key_F10, QStringLiteral("Track wiederholen")},
                 {Qt::Key_F9, QStringLiteral("Wiedergeben")}};
    for (const auto& m : modes) {
        if (m.Key)
            QTest::keyClick(w, Qt::Key(m.Key));
        QCOMPARE(news->text(QAccessible::Name), m.Name);
    }
    w->PlayModeThisItem->trigger();
    QCOMPARE(news->text(QAccessible::Name), QStringLiteral("Diesen Track wiedergeben"));
}

namespace {

// A dark desktop's palette: light text on dark faces, and a dark colour for
// shadows and lines that is nearly the face's.
QPalette DarkPalette() {
    QPalette pal;
    const QColor face(0x35, 0x35, 0x35);
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::Button, face);
    pal.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    pal.setColor(QPalette::AlternateBase, face);
    for (QPalette::ColorRole ink : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
                                    QPalette::BrightText, QPalette::HighlightedText})
        pal.setColor(ink, Qt::white);
    pal.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    pal.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    pal.setColor(QPalette::Mid, QColor(0x2c, 0x2c, 0x2c));
    pal.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
    pal.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    pal.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7f, 0x7f, 0x7f));
    return pal;
}

// The least contrast to face of the outer pixels of what is drawn inside
// area of a rendered control: the pixels that are not the face and touch
// one that is.
double RenderedEdgeContrast(const QImage& shot, const QRect& area, const QColor& face) {
    const QRgb faceRgb = face.rgb() | 0xff000000u;
    auto isFace = [&](int x, int y) {
        return !area.contains(x, y) || (shot.pixel(x, y) | 0xff000000u) == faceRgb;
    };
    double least = 21;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isFace(x, y))
                continue;
            if (isFace(x - 1, y) || isFace(x + 1, y) || isFace(x, y - 1) || isFace(x, y + 1))
                least = qMin(least, ContrastRatio(QColor::fromRgb(shot.pixel(x, y)), face));
        }
    return least;
}

} // namespace

void TestFrame::glyphsStandOutOnAnyPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Every enabled glyph stands out from its button's face by at least 3:1, by
// its body colour or by its edge all round, on the classic light face and
// on a dark one; the tree's lines and boxes likewise from the tree. The
// figures are printed: the glyph's own body and edge on the face, and the
// edge as drawn. With SONELLO_SCREENSHOTS set to a folder, the window is
// saved there.
void TestFrame::glyphsStandOutOnAnyPalette() {
    QFETCH(bool, dark);
    TFormFixture f;
    TForm1* w = f.Form;
    w->Timer->SetEnabled(false);
    TClassicStyle style;
    const QPalette pal = dark ? DarkPalette() : style.standardPalette();
    w->setStyle(&style);
    for (QWidget* child : w->findChildren<QWidget*>())
        child->setStyle(&style);
    w->setPalette(pal);

    const struct {
        const char* Name;
        TSpeedButton* Button;
        QString Glyph;
        int Images;
    } glyphs[] = {
        {"Play", w->PlayBtn, QStringLiteral("Play"), 2},
        {"Pause", w->PauseBtn, QStringLiteral("Pause"), 2},
        {"Stop", w->StopBtn, QStringLiteral("Stop"), 2},
        {"Previous", w->PreviousBtn, QStringLiteral("Previous"), 2},
        {"Next", w->NextBtn, QStringLiteral("Next"), 2},
        {"ModeDefault", w->PlayModeDefaultBtn, QStringLiteral("ModeDefault"), 1},
        {"ModeThis", w->PlayModeThisBtn, QStringLiteral("ModeThis"), 1},
        {"ModeRepeat", w->PlayModeRepeatBtn, QStringLiteral("ModeRepeat"), 1},
        {"ModeRepeatAll", w->PlayModeRepeatAllBtn, QStringLiteral("ModeRepeatAll"), 1},
        {"ModeRandom", w->PlayModeRandomBtn, QStringLiteral("ModeRandom"), 1},
    };
    QStringList faults;
    for (const auto& g : glyphs) {
        const QImage glyph = Artwork::Glyph(g.Glyph).toImage();
        const int gw = glyph.width() / g.Images;
        for (int image = 0; image < g.Images; ++image) {
            g.Button->setEnabled(image == 0);
            const QColor face = g.Button->palette().color(g.Button->Flat ? QPalette::Window
                                                                         : QPalette::Button);
            const QImage own = glyph.copy(image * gw, 0, gw, glyph.height());
            const QImage shot = g.Button->grab().toImage();
            // Inside the button's frame (two pixels wide when raised).
            const int frame = g.Button->Flat ? 0 : 2;
            const QRect inside = shot.rect().adjusted(frame, frame, -frame, -frame);
            const double body = BodyContrast(own, face);
            const double drawn = RenderedEdgeContrast(shot, inside, face);
            qInfo("%-5s %-13s %-8s on %s: body %5.2f:1, edge %5.2f:1, drawn edge %5.2f:1",
                  dark ? "dark" : "light", g.Name, image == 0 ? "enabled" : "disabled",
                  qPrintable(face.name()), body, EdgeContrast(own, face), drawn);
            // The body carries the shape, or the edge all round it does. A
            // disabled glyph is meant to be faint.
            if (image == 0 && body < LeastGlyphContrast && drawn < LeastGlyphContrast)
                faults << QStringLiteral("%1: %2").arg(QLatin1String(g.Name)).arg(drawn);
        }
        g.Button->setEnabled(true);
    }

    // The tree's lines and the box of "Arbeitsplatz", whose drives hang
    // below it.
    QTreeWidgetItem* computer = f.Root(0);
    w->TreeView->expandItem(computer);
    const QImage tree = w->TreeView->viewport()->grab().toImage();
    const QColor base = w->TreeView->palette().color(QPalette::Base);
    const QRect branches(0, 0, w->TreeView->indentation(), tree.height());
    int standing = 0;
    for (int y = branches.top(); y <= branches.bottom(); ++y)
        for (int x = branches.left(); x <= branches.right(); ++x)
            if (ContrastRatio(QColor::fromRgb(tree.pixel(x, y)), base) >= LeastGlyphContrast)
                ++standing;
    qInfo("%-8s tree lines and boxes on %s: %d pixels at 3:1 or more", dark ? "dark" : "light",
          qPrintable(base.name()), standing);
    if (standing < 20)
        faults << QStringLiteral("tree lines: %1 pixels").arg(standing);

    const QByteArray shots = qgetenv("SONELLO_SCREENSHOTS");
    if (!shots.isEmpty()) {
        const QString file = QString::fromLocal8Bit(shots) +
                             (dark ? QStringLiteral("/window-dark.png")
                                   : QStringLiteral("/window-light.png"));
        QVERIFY(w->grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    for (QWidget* child : w->findChildren<QWidget*>())
        child->setStyle(nullptr);
    w->setStyle(nullptr);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestFrame)
#include "test_frame.moc"

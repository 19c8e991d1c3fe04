// The main window's frame: start-up state, panel and bottom-bar geometry,
// the splitter, the menus, the reveal and the close.

#include "ClassicStyle.h"
#include "FormFixture.h"
#include "TreeNodeInfo.h"
#include "FileExt.h"
#include "Info.h"
#include "Splash.h"
#include "Timer.h"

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
    void closeStopsLoaderAndHidesSplash();
    void windowsAreFramesToReaders();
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

QTEST_MAIN(TestFrame)
#include "test_frame.moc"

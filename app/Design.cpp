// The main window's design: its components with their designed settings.

#include "Accessible.h"
#include "AltMenu.h"
#include "Application.h"
#include "Artwork.h"
#include "ControlWatch.h"
#include "FileExt.h"
#include "FirstFocus.h"
#include "MediaPlayer.h"
#include "Timer.h"
#include "Unit1.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTreeWidget>

namespace {

// The families are a fallback list: Qt takes the first one that is installed. The size is in
// pixels, not points, so the text does not grow with the screen's logical resolution while the
// bounds set below are fixed pixel counts. CreateFrame sets this font on the window, and the child
// widgets inherit it unless they set their own, as TimeLbl does.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

QFont TimeFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// A menu item's caption as a reader says it: no accelerator mark, no
// shortcut text.
QString SpokenCaption(const QAction* item) {
    // Keeps what stands before the first tab, then drops each ampersand: "P&ause" gives "Pause",
    // and "&Stop\tStrg+S" gives "Stop". A doubled ampersand, which Qt would draw as one, would
    // vanish as well.
    return item->text().section(u'\t', 0, 0).remove(u'&');
}
} // namespace

// Runs from the constructor before FormCreate, so everything that start-up touches has to exist
// when it returns. There is no Qt layout for the window itself: resizeEvent places MainMenu and
// FormClient by hand and then calls FormResize, which uses the panels and bottom bar controls made
// here. These must therefore be in place before the window is first shown.
void TForm1::CreateFrame() {
    // FormCreate reads this title back and passes it on as the application's title.
    setWindowTitle(QStringLiteral("Sonello"));
    setWindowIcon(Artwork::AppIcon());
    setFont(WindowFont());
    // Both icon lists are filled before the helpers run: CreateList hands SmallIcons to the file
    // list, and NameControls derives the number of audio types from its size.
    TreeIcons = Artwork::TreeIcons();
    SmallIcons = Artwork::SmallIcons();

    MainMenu = new QMenuBar(this);
    // At the designed client size of 743 x 500, the strips of 8, 225 and 8 px on the left and 8 px
    // on the right leave 494 px across for ClientBox. The top and bottom panels take 5 and 50 px,
    // which leaves 445 px in height.
    FormClient = new TPanel(this);
    TopPnl = new TPanel(FormClient, alTop);
    TopPnl->SetHeight(5);
    PlayPnl = new TPanel(FormClient, alBottom);
    PlayPnl->SetHeight(50);
    LeftPnl = new TPanel(FormClient, alLeft);
    LeftPnl->SetWidth(8);
    DirBox = new TPanel(FormClient, alLeft);
    DirBox->SetWidth(225);
    Splitter = new TPanel(FormClient, alLeft);
    Splitter->SetWidth(8);
    Splitter->setCursor(Qt::SizeHorCursor);
    RightPnl = new TPanel(FormClient, alRight);
    RightPnl->SetWidth(8);
    ClientBox = new TPanel(FormClient, alClient);

    // The x passed on is relative to the splitter, which itself moves during a drag, so the
    // handlers add Splitter->Left() to get a steady coordinate. The inner lambdas capture the
    // event's parameters by reference, which holds only as long as Guarded runs them before it
    // returns.
    Splitter->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { SplitterMouseDown(Splitter, b, s, x, y); });
    };
    Splitter->OnMouseMove = [this](Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { SplitterMouseMove(Splitter, s, x, y); });
    };
    Splitter->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { SplitterMouseUp(Splitter, b, s, x, y); });
    };

    // The order matters at the end: NameControls takes the buttons' names from the menu items and
    // also names the tree and the list, so it has to follow all four helpers. The control watch
    // below needs the finished buttons and items too.
    CreateBottomBar();
    CreateTree();
    CreateList();
    CreateMenu();
    NameControls();
    // The list comes before the tree in the tab order.
    KeepTabOrder(this, {FileView, TreeView});

    // Created before the timer, whose watching condition dereferences the player, as does the
    // change callback's registration.
    MediaPlayer = std::make_unique<TMediaPlayer>();

    // What the poll keeps in step, watched for changes by other hands.
    FControlWatch = new TControlWatch(this, {PlayBtn, PauseBtn, StopBtn, NextBtn, PreviousBtn},
                                      {PlayItem, PauseItem, StopItem, NextItem, PreviousItem});
    // The poll, at 1 ms: as often as the platform ticks (every 10 ms). While
    // no file plays and no icon pass is asked for, it sleeps after each
    // tick until something happens that it could see (TimerWakes.h); what
    // the player does by itself is posted as a call, which wakes it.
    Timer = new TTimer(this);
    Timer->SetInterval(1);
    Timer->OnTimer = [this] { Guarded([this] { TimerTimer(Timer); }); };
    Timer->SetWatching([this] { return MediaPlayer->Mode() == mpPlaying || RefreshIcons; });
    // The posted call is empty because only its arrival in the event loop counts. Being queued, it
    // may be posted from whichever thread reports the change, and it captures nothing of the
    // window.
    MediaPlayer->SetOnChange([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });

    // The menu bar lies inside this widget, so its height is added to the designed client height;
    // resizeEvent subtracts it again and FormClient gets 743 x 500. FormCreate then shrinks the
    // window to one pixel, and the splash timer works out this same size for the reveal.
    resize(DesignedClientWidth, DesignedClientHeight + MainMenu->sizeHint().height());
}

// Positions are pixels within PlayPnl. The five transport buttons stay where they are put;
// FormResize moves or widens the track bar, the time label and the mode box when the window's
// width changes.
void TForm1::CreateBottomBar() {
    auto button = [this](const QString& glyph, int numGlyphs, int l, int t, int w, int h) {
        auto* b = new TSpeedButton(PlayPnl);
        b->SetBounds(l, t, w, h);
        b->SetGlyph(Artwork::Glyph(glyph), numGlyphs);
        return b;
    };
    // Play and pause lie on exactly the same spot, so one of them has to be hidden at a time.
    // TFormTransport also reads the status from this: a pause button that is not hidden means
    // playing.
    PlayBtn = button(QStringLiteral("Play"), 2, 8, 5, 41, 41);
    PauseBtn = button(QStringLiteral("Pause"), 2, 8, 5, 41, 41);
    PauseBtn->hide();
    StopBtn = button(QStringLiteral("Stop"), 2, 50, 21, 25, 25);
    PreviousBtn = button(QStringLiteral("Previous"), 2, 80, 21, 25, 25);
    NextBtn = button(QStringLiteral("Next"), 2, 106, 21, 25, 25);
    // CreateMenu connects the matching menu items to these same handlers, and TFormTransport calls
    // them as well. A change in a handler therefore reaches the button, the menu and the media
    // keys; only the Sender may differ.
    connect(PlayBtn, &QAbstractButton::clicked, this,
            [this] { Guarded([this] { PlayBtnClick(PlayBtn); }); });
    connect(PauseBtn, &QAbstractButton::clicked, this,
            [this] { Guarded([this] { PauseBtnClick(PauseBtn); }); });
    connect(StopBtn, &QAbstractButton::clicked, this,
            [this] { Guarded([this] { StopBtnClick(StopBtn); }); });
    connect(PreviousBtn, &QAbstractButton::clicked, this,
            [this] { Guarded([this] { PreviousBtnClick(PreviousBtn); }); });
    connect(NextBtn, &QAbstractButton::clicked, this,
            [this] { Guarded([this] { NextBtnClick(NextBtn); }); });

    TrackBar = new TPanel(PlayPnl);
    // The width holds only until the first FormResize, which keeps 10 px free on the right: for a
    // panel 743 px wide it becomes 743 - 144 - 10 = 589.
    TrackBar->SetBounds(144, 24, 593, 17);
    TrackBar->SetColor(palette().color(QPalette::Base));
    TrackBar->SetBorderSingle(true);
    TrackBar->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { TrackBarMouseDown(TrackBar, b, s, x, y); });
    };
    TrackBar->OnMouseMove = [this](Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { TrackBarMouseMove(TrackBar, s, x, y); });
    };
    TrackBar->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        Guarded([&] { TrackBarMouseUp(TrackBar, b, s, x, y); });
    };
    // The mark of the position: disabled, so every press, move and release
    // over it reaches the bar.
    TrackButton = new TSpeedButton(TrackBar->ClientWidget());
    // The parent is the bar's client widget, so these coordinates count from inside the bar's
    // border.
    TrackButton->SetBounds(0, 0, 13, 13);
    TrackButton->setEnabled(false);
    TrackButton->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The designed places agree with FormResize for a panel 743 px wide: the label's right edge
    // falls at 743 - 16 - 15 = 712, and the mode box starts at 743 - 16 - 10 = 717. A change here
    // needs the same change there, or the controls jump at the first resize.
    TimeLbl = new TLabel(PlayPnl);
    TimeLbl->SetFont(TimeFont());
    TimeLbl->SetBounds(712, 5, 0, 0); // the right edge stays where it is designed
    TimeLbl->SetCaption(QStringLiteral("0:00"));

    PlayModeBox = new TPanel(PlayPnl);
    PlayModeBox->SetBounds(717, 5, 16, 16);
    // Makes one of five indicators stacked on the same 16 x 16 spot. The button and the member
    // pointer are captured by value, because the connection outlives this call.
    auto indicator = [this](const QString& glyph, int margin, void (TForm1::*handler)(QObject*)) {
        auto* b = new TSpeedButton(PlayModeBox);
        b->SetBounds(0, 0, 16, 16);
        b->Flat = true;
        b->Margin = margin;
        b->SetGlyph(Artwork::Glyph(glyph), 1);
        b->hide();
        connect(b, &QAbstractButton::clicked, this,
                [this, b, handler] { Guarded([&] { (this->*handler)(b); }); });
        return b;
    };
    PlayModeDefaultBtn =
        indicator(QStringLiteral("ModeDefault"), -1, &TForm1::PlayModeDefaultBtnClick);
    PlayModeThisBtn = indicator(QStringLiteral("ModeThis"), -1, &TForm1::PlayModeThisBtnClick);
    PlayModeRepeatBtn = indicator(QStringLiteral("ModeRepeat"), 0, &TForm1::PlayModeRepeatBtnClick);
    PlayModeRepeatAllBtn =
        indicator(QStringLiteral("ModeRepeatAll"), 0, &TForm1::PlayModeRepeatAllBtnClick);
    PlayModeRandomBtn = indicator(QStringLiteral("ModeRandom"), 0, &TForm1::PlayModeRandomBtnClick);
    // The indicator that is not hidden is the current play mode, for TFormTransport and for the
    // screen reader's status alike. It must agree with the menu item that CreateMenu checks at the
    // start.
    PlayModeDefaultBtn->show();
}

void TForm1::CreateTree() {
    TreeView = new TTreeView(DirBox);
    DirBox->SetFill(TreeView);
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setIndentation(19);
    TreeView->setRootIsDecorated(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSortingEnabled(false);
    TreeView->setIconSize(QSize(16, 16));
    // Lets Qt measure a single row and use its height for the whole tree, which is right only
    // while all rows are equally high.
    TreeView->setUniformRowHeights(true);
    // The column grows to its widest entry and is not stretched to the view, so deep or long
    // folder names can be scrolled to sideways instead of being cut short.
    TreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView->header()->setStretchLastSection(false);
    HideInactiveSelection(TreeView);
    // Qt emits itemExpanded when the node is already open, so the handler's answer in allow cannot
    // keep it closed and is not read.
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        bool allow = true;
        Guarded([&] { TreeViewExpanding(TreeView, node, allow); });
    });
    TreeView->OnChange = [this](QTreeWidgetItem* node) {
        Guarded([&] { TreeViewChange(TreeView, node); });
    };
}

void TForm1::CreateList() {
    FileView = new TListView(ClientBox);
    ClientBox->SetFill(FileView);
    FileView->SmallImages = SmallIcons;
    FileView->setIconSize(QSize(16, 16));
    // Designed with a single column of width 0, until the window is shown.
    FileView->AddColumn(QString(), 0, Qt::AlignLeft);
    FileView->OnDblClick = [this] { Guarded([this] { FileViewDblClick(FileView); }); };
    // The key is passed by reference, so a handler could change it for the list; FileViewKeyDown
    // only reads it and treats Return and the keypad's Enter as a double click.
    FileView->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        Guarded([&] { FileViewKeyDown(FileView, key, shift); });
    };
}

void TForm1::CreateMenu() {
    // The shortcut texts follow the tab: the German key names, not Qt's.
    auto item = [this](QMenu* menu, const QString& caption, const QList<QKeySequence>& keys,
                       void (TForm1::*handler)(QObject*)) {
        QAction* action = menu->addAction(caption);
        action->setShortcuts(keys);
        // Main-menu shortcuts work in every window of the program.
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this,
                [this, action, handler] { Guarded([&] { (this->*handler)(action); }); });
        // The menu takes its shortcut before the focused control sees the
        // key, also while the item is disabled: its keys then do nothing.
        if (!keys.isEmpty()) {
            // The action and this shortcut hold the same keys, so exactly one of them may be
            // enabled. With both on, Qt would find the key ambiguous and trigger neither; with
            // both off, the key would reach the focused control.
            auto* disabledKeys = new QShortcut(this);
            disabledKeys->setKeys(keys);
            disabledKeys->setContext(Qt::ApplicationShortcut);
            // enabledChanged reports only later changes, so the starting state is set by hand: a
            // new action is enabled, and its counterpart starts switched off.
            disabledKeys->setEnabled(!action->isEnabled());
            connect(action, &QAction::enabledChanged, disabledKeys,
                    [disabledKeys](bool enabled) { disabledKeys->setEnabled(!enabled); });
        }
        return action;
    };
    FileItem = MainMenu->addMenu(QStringLiteral("Datei"));
    // Qt tells the main Return key from the keypad's Enter, so both are listed although the
    // caption names one.
    PlayItem =
        item(FileItem, QStringLiteral("&Wiedergeben\tStrg+Enter"),
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
             &TForm1::PlayBtnClick);
    PauseItem = item(FileItem, QStringLiteral("P&ause"), {}, &TForm1::PauseBtnClick);
    StopItem = item(FileItem, QStringLiteral("&Stop\tStrg+S"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                    &TForm1::StopBtnClick);
    FileItem->addSeparator();
    NextItem = item(FileItem, QStringLiteral("W&eiter\tAlt+Rechts"),
                    {QKeySequence(Qt::ALT | Qt::Key_Right)}, &TForm1::NextBtnClick);
    PreviousItem = item(FileItem, QStringLiteral("&Zurück\tAlt+Linksbündig"),
                        {QKeySequence(Qt::ALT | Qt::Key_Left)}, &TForm1::PreviousBtnClick);
    FileItem->addSeparator();
    QuitMenu = item(FileItem, QStringLiteral("&Beenden\tAlt+F4"),
                    {QKeySequence(Qt::ALT | Qt::Key_F4)}, &TForm1::QuitMenuClick);

    RepeatMenu = MainMenu->addMenu(QStringLiteral("Wiedergabemodus"));
    // A click on an indicator moves on to the next mode, so each item is bound to the handler of
    // the mode before its own: the handler named after Random selects the default mode.
    // TFormTransport::SetPlayMode relies on the same shift, so the two must be changed together.
    PlayModeDefaultItem = item(RepeatMenu, QStringLiteral("&Wiedergeben\tF9"),
                               {QKeySequence(Qt::Key_F9)}, &TForm1::PlayModeRandomBtnClick);
    PlayModeThisItem = item(RepeatMenu, QStringLiteral("Diesen Track wiedergeben"), {},
                            &TForm1::PlayModeDefaultBtnClick);
    PlayModeRepeatItem = item(RepeatMenu, QStringLiteral("&Track wiederholen\tF10"),
                              {QKeySequence(Qt::Key_F10)}, &TForm1::PlayModeThisBtnClick);
    PlayModeRepeatAllItem = item(RepeatMenu, QStringLiteral("&Alle wiederholen\tF11"),
                                 {QKeySequence(Qt::Key_F11)}, &TForm1::PlayModeRepeatBtnClick);
    PlayModeRandomItem = item(RepeatMenu, QStringLiteral("&Zufällige Wiedergabe\tF12"),
                              {QKeySequence(Qt::Key_F12)}, &TForm1::PlayModeRepeatAllBtnClick);
    // An action group is exclusive by default: checking one item clears the previous one, so the
    // menu shows a single mode.
    auto* group = new QActionGroup(this);
    for (QAction* a : {PlayModeDefaultItem, PlayModeThisItem, PlayModeRepeatItem,
                       PlayModeRepeatAllItem, PlayModeRandomItem}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    PlayModeDefaultItem->setChecked(true);

    HilfeMenu = MainMenu->addMenu(QStringLiteral("Hilfe"));
    InfoMenu = item(HilfeMenu, QStringLiteral("&Info"), {}, &TForm1::InfoMenuClick);

    // Alt alone: the menu bar in keyboard mode.
    new TAltMenuKey(MainMenu);
}

void TForm1::NameControls() {
    // The buttons are known by the menu items that do the same.
    const std::pair<TSpeedButton*, QAction*> buttons[] = {
        {PlayBtn, PlayItem},
        {PauseBtn, PauseItem},
        {StopBtn, StopItem},
        {PreviousBtn, PreviousItem},
        {NextBtn, NextItem},
        {PlayModeDefaultBtn, PlayModeDefaultItem},
        {PlayModeThisBtn, PlayModeThisItem},
        {PlayModeRepeatBtn, PlayModeRepeatItem},
        {PlayModeRepeatAllBtn, PlayModeRepeatAllItem},
        {PlayModeRandomBtn, PlayModeRandomItem}};
    // Taking the names from the captions keeps both in step: PlayBtn is read as "Wiedergeben",
    // without the mark or "Strg+Enter".
    for (const auto& [button, item] : buttons)
        button->setAccessibleName(SpokenCaption(item));
    for (TSpeedButton* indicator : {PlayModeDefaultBtn, PlayModeThisBtn, PlayModeRepeatBtn,
                                    PlayModeRepeatAllBtn, PlayModeRandomBtn})
        indicator->setAccessibleDescription(RepeatMenu->title());
    // Readers hear the new mode's name.
    PlayModeNews = Accessible::NewStatus(PlayModeBox, [this] {
        // isHidden tells whether the indicator itself was hidden, whatever the state of its
        // window, so the answer is right before the window is shown too. If all five are hidden,
        // the name is empty.
        for (TSpeedButton* indicator : {PlayModeDefaultBtn, PlayModeThisBtn, PlayModeRepeatBtn,
                                        PlayModeRepeatAllBtn, PlayModeRandomBtn})
            if (!indicator->isHidden())
                return indicator->accessibleName();
        return QString();
    });
    PlayModeNews->setAccessibleDescription(RepeatMenu->title());

    // The position bar is a slider over the open file's whole seconds.
    Accessible::ShowAsSlider(TrackBar, [] {
        Accessible::TRange range;
        // Lengths and positions are in milliseconds, and the division drops the fraction: 215900
        // gives a maximum of 215. Without a known length the maximum is 0 and the text holds the
        // position alone. The callback reads the module's variables at each call, so it needs no
        // update when another file opens.
        range.Maximum = CurLength > 0 ? CurLength / 1000 : 0;
        range.Current = CurPosition / 1000;
        range.Text = CurLength > 0 ? TimeToText(CurPosition) + QStringLiteral(" von ") +
                                         TimeToText(CurLength)
                                   : TimeToText(CurPosition);
        return range;
    });
    TrackBar->setAccessibleName(QStringLiteral("Position"));
    TimeLbl->setAccessibleDescription(QStringLiteral("Verstrichene Zeit"));

    TreeView->setAccessibleName(QStringLiteral("Ordner"));
    // The header is hidden; its caption is only read out.
    TreeView->setHeaderLabel(TreeView->accessibleName());
    FileView->setAccessibleName(QStringLiteral("Dateien"));
    // Three icons per audio type: plain, playing, crossed out.
    for (int type = 0; type < SmallIcons.size() / 3; ++type)
        FileView->SmallImageTexts << QString() << QStringLiteral("Wird wiedergegeben")
                                  << QStringLiteral("Nicht abspielbar");

    MainMenu->setAccessibleName(QStringLiteral("Menüleiste"));
    // These titles carry no accelerator mark or shortcut text, so they serve as names without
    // SpokenCaption.
    for (QMenu* menu : {FileItem, RepeatMenu, HilfeMenu})
        menu->setAccessibleName(menu->title());
}

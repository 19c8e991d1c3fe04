#pragma once
// The main window. Its components are named members; the state that its
// handlers share lives in the module-level variables declared below. The
// handlers are defined in the folders of the features that fill them in.

#include "Controls.h"
#include "ListItemInfo.h"
#include "ListView.h"
#include "TreeView.h"

#include <QByteArrayList>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class TControlWatch;
class TMediaPlayer;
class QMenu;
class QMenuBar;
class TTimer;
class QTreeWidgetItem;
class TTreeNode;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QWidget {
public:
    // Builds the window from its design, then runs FormCreate.
    TForm1();
    ~TForm1() override;

    // ---- components
    QMenuBar* MainMenu;
    QMenu* FileItem;
    QAction* PlayItem;
    QAction* PauseItem;
    QAction* StopItem;
    QAction* NextItem;
    QAction* PreviousItem;
    QAction* QuitMenu;
    QMenu* RepeatMenu;
    QAction* PlayModeDefaultItem;
    QAction* PlayModeThisItem;
    QAction* PlayModeRepeatItem;
    QAction* PlayModeRepeatAllItem;
    QAction* PlayModeRandomItem;
    QMenu* HilfeMenu;
    QAction* InfoMenu;

    TPanel* FormClient; // the client area below the menu bar
    TPanel* TopPnl;
    TPanel* PlayPnl;
    TPanel* LeftPnl;
    TPanel* DirBox;
    TPanel* Splitter;
    TPanel* RightPnl;
    TPanel* ClientBox;
    TTreeView* TreeView;
    TListView* FileView;

    TSpeedButton* PlayBtn;
    TSpeedButton* PauseBtn;
    TSpeedButton* StopBtn;
    TSpeedButton* PreviousBtn;
    TSpeedButton* NextBtn;
    TPanel* TrackBar;
    TSpeedButton* TrackButton;
    TLabel* TimeLbl;
    TPanel* PlayModeBox;
    TSpeedButton* PlayModeDefaultBtn;
    TSpeedButton* PlayModeThisBtn;
    TSpeedButton* PlayModeRepeatBtn;
    TSpeedButton* PlayModeRepeatAllBtn;
    TSpeedButton* PlayModeRandomBtn;
    QWidget* PlayModeNews; // for screen readers only: the mode's name when it changes

    QList<QIcon> TreeIcons;
    QList<QIcon> SmallIcons;
    TTimer* Timer; // the poll
    std::unique_ptr<TMediaPlayer> MediaPlayer; // hidden; closes its file with the window

    // The window's outer size, frame and title bar included.
    int Width() const;
    int Height() const;
    void SetCaption(const QString& caption);

    // ---- start-up and shutdown
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void QuitMenuClick(QObject* Sender);

    // ---- frame
    void FormResize(QObject* Sender);
    void SplitterMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                           int X, int Y);
    void SplitterMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void SplitterMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                         int X, int Y);
    void FileViewKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);

    // ---- folder tree
    void BuildTree();
    void PopulateNode(QTreeWidgetItem* Node);
    void TreeViewExpanding(QObject* Sender, QTreeWidgetItem* Node, bool& AllowExpansion);

    // ---- column layouts
    void FormShow(QObject* Sender);
    void ApplyColumnLayout(const QString& Layout);
    QString CaptureColumnLayout();

    // ---- file list
    void TreeViewChange(QObject* Sender, QTreeWidgetItem* Node);
    void ListFiles(const QByteArrayList* Files, const QByteArray& Folder);
    void LoadMetadata();

    // ---- player engine
    void OpenFile(const QByteArray& path);
    void StartPlayback();
    void PauseBtnClick(QObject* Sender);
    void StopBtnClick(QObject* Sender);

    // ---- play queue and navigation
    void PlayBtnClick(QObject* Sender);
    void NextBtnClick(QObject* Sender);
    void PreviousBtnClick(QObject* Sender);
    void FileViewDblClick(QObject* Sender);

    // ---- poll timer
    void TimerTimer(QObject* Sender);

    // ---- position bar
    void TrackBarMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                           int X, int Y);
    void TrackBarMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void TrackBarMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                         int X, int Y);
    // The bar's seek in two halves, which the media keys and panels use with a
    // position in ms instead of a pixel: BeginSeek switches the poll off and
    // pauses a playing file; EndSeek sends the seek to CurPosition when the
    // file is stopped or paused, switches the poll on and plays on.
    void BeginSeek();
    void EndSeek();

    // ---- play modes
    void PlayModeRandomBtnClick(QObject* Sender);
    void PlayModeDefaultBtnClick(QObject* Sender);
    void PlayModeThisBtnClick(QObject* Sender);
    void PlayModeRepeatBtnClick(QObject* Sender);
    void PlayModeRepeatAllBtnClick(QObject* Sender);

    // ---- about window
    void InfoMenuClick(QObject* Sender);

    // ---- followers of the player (media keys and panels): told after every
    // poll and after every seek that EndSeek sends; empty while none listens
    std::function<void()> OnPolled;
    std::function<void()> OnSeeked;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateFrame();
    void CreateBottomBar();
    void CreateMenu();
    void NameControls();
    void CreateTree();
    void CreateList();
    void SelectPlayMode(TSpeedButton* indicator, QAction* item);
    void ClearFileList();
    void BuildQueue(TListItem* selected);
    void MeasureSize(TListItem* entry);
    void MeasureLength(TListItem* entry);
    void RandomPick();
    int RandomOther(int index) const;
    void ReadyNext();
    void StepQueue(int step);
    bool RandomMode() const;
    void PlaceTrackButton(int left);
    int UsableTrackWidth() const;
    TTreeNode* NewNode(const QString& caption, int image, int selectedImage, quint8 kind,
                       quint8 driveType, const QByteArray& path);

    // Waits for a file system while the window answers; false once the
    // window has been closed.
    static bool AnswerWhileWaiting();
    // Runs the expansion passes of the nodes in FPendingExpansions, which
    // came while another pass waited for its file system.
    void RunPendingExpansions();

    QHash<int, QIcon> FNodeIcons; // node icons by image and selected image
    bool FExpansionRunning = false;
    QList<QTreeWidgetItem*> FPendingExpansions;
    int FShownSeconds = -1;       // the whole seconds TimeLbl shows, -1 before the first
    // The poll's buttons and menu items: the state the last tick applied
    // (-1 before the first) and whether a control has changed since.
    int FAppliedControls = -1;
    TControlWatch* FControlWatch = nullptr; // a child of the window, made with it
    // The random mode's pick for the end of the playing track, drawn when
    // it started so that its file could be readied: the queue index it
    // leads to (-1 when none is kept) and the index it was drawn from.
    int FNextRandom = -1;
    int FRandomFrom = -1;
};

// ---- module-level state shared by the handlers

extern TForm1* Form1;

extern std::unique_ptr<QByteArrayList> PlayQueue; // full paths; created at start-up
extern int QueueIndex;
extern std::unique_ptr<TListItemInfo> CurrentFile; // created at start-up, every field zero
extern int CurLength;
extern int CurPosition;
extern bool StopLoading;
extern bool FileColumnsShown;
extern QString AppliedLayout;
extern QString FileLayout;
extern bool RefreshIcons;
extern bool UserStopped;
extern int SavedWidth;
extern int SavedHeight;
extern bool SplitterDragging;
extern int SplitterOrigin;
extern int SplitterStartWidth;
extern int DragAnchorX;
extern int DragStartLeft;
extern bool ResumeAfterSeek;
// Counts the selections of tree nodes, so that a loader run learns that a
// later selection has begun.
extern unsigned SelectionCount;
// Set when the main window has been closed: a wait for a file system ends.
extern bool WindowClosed;

// Puts every module-level variable back to the value it has when the
// program is loaded (tests create several windows in one process).
void ResetModuleState();

// The designed sizes of the main window.
constexpr int DesignedWidth = 751;
constexpr int DesignedHeight = 546;
constexpr int DesignedClientWidth = 743;
constexpr int DesignedClientHeight = 500;

extern const QString DefaultFileLayout;
extern const QString PlaylistsLayout;

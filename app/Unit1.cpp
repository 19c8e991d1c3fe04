#include "Unit1.h"

#include "Accessible.h"
#include "Application.h"
#include "FileExt.h"
#include "MediaPlayer.h"
#include "Splash.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QShowEvent>

namespace {
Q_LOGGING_CATEGORY(WindowTrace, "sonello.window", QtInfoMsg)
}

TForm1* Form1 = nullptr;

std::unique_ptr<QByteArrayList> PlayQueue;
int QueueIndex = 0;
std::unique_ptr<TListItemInfo> CurrentFile;
int CurLength = 0;
int CurPosition = 0;
bool StopLoading = false;
bool FileColumnsShown = false;
QString AppliedLayout;
QString FileLayout;
bool RefreshIcons = false;
bool UserStopped = false;
int SavedWidth = 0;
int SavedHeight = 0;
bool SplitterDragging = false;
int SplitterOrigin = 0;
int SplitterStartWidth = 0;
int DragAnchorX = 0;
int DragStartLeft = 0;
bool ResumeAfterSeek = false;
unsigned SelectionCount = 0;
bool WindowClosed = false;

const QString DefaultFileLayout =
    QStringLiteral("Titel:150+Länge:100?right+Dateiname:250+Dateigröße:80?right");
const QString PlaylistsLayout = QStringLiteral("Wiedergabelisten:200");

void ResetModuleState() {
    PlayQueue.reset();
    QueueIndex = 0;
    CurrentFile.reset();
    CurLength = 0;
    CurPosition = 0;
    StopLoading = false;
    FileColumnsShown = false;
    AppliedLayout.clear();
    FileLayout.clear();
    RefreshIcons = false;
    UserStopped = false;
    SavedWidth = 0;
    SavedHeight = 0;
    SplitterDragging = false;
    SplitterOrigin = 0;
    SplitterStartWidth = 0;
    DragAnchorX = 0;
    DragStartLeft = 0;
    ResumeAfterSeek = false;
    SelectionCount = 0;
    WindowClosed = false;
}

// A folder listing that has passed its 100th entry shows the wait cursor
// until it is complete.
static void ShowListingBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

TForm1::TForm1() : QWidget(nullptr) {
    SetListingBusyHook(ShowListingBusy);
    CreateFrame();
    Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() = default;

int TForm1::Width() const {
    return frameGeometry().width();
}

int TForm1::Height() const {
    return frameGeometry().height();
}

void TForm1::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    Application::SetTitle(caption);
    // Readers say the new title.
    Accessible::NameChanged(this);
}

void TForm1::FormCreate(QObject*) {
    Application::SetTitle(windowTitle());
    SavedWidth = DesignedWidth;
    SavedHeight = DesignedHeight;
    // Until the splash timer reveals it, the window is shown (and listed in
    // the task bar) but has no frame and no opacity, and its single pixel
    // (X11 has no windows of zero size) lies off the screen.
    setWindowFlag(Qt::FramelessWindowHint, true);
    setGeometry(-1, -1, 1, 1);
    setWindowOpacity(0.0);
    // Nor does it take the focus: keys pressed during the splash would go to
    // a window nobody sees, and a window that is active while hidden for the
    // reveal gets the window system's focus back before Qt has noticed that
    // it was gone, so that Qt's widgets never learn it is active again.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    Randomize();
    // A tree that cannot be built is reported; the state below is created
    // all the same, since everything else needs it.
    Guarded([this] { BuildTree(); });
    StopLoading = false;
    PlayQueue = std::make_unique<QByteArrayList>();
    CurrentFile = std::make_unique<TListItemInfo>();
    SplitterDragging = false;
}

void TForm1::FormClose(QObject*, TCloseAction&) {
    StopLoading = true;
    if (SplashForm)
        SplashForm->close();
}

bool TForm1::AnswerWhileWaiting() {
    QCoreApplication::processEvents();
    return !WindowClosed;
}

void TForm1::QuitMenuClick(QObject*) {
    close();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormShow(this); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    qCDebug(WindowTrace, "the window is asked to close (%s)",
            event->spontaneous() ? "by the window system" : "by the program");
    TCloseAction action = caFree;
    Guarded([&] { FormClose(this, action); });
    if (action == caNone) {
        event->ignore();
        return;
    }
    event->accept();
    WindowClosed = true;
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int menuHeight = MainMenu->sizeHint().height();
    MainMenu->setGeometry(0, 0, width(), menuHeight);
    FormClient->SetBounds(0, menuHeight, width(), height() - menuHeight);
    Guarded([this] { FormResize(this); });
}

#include "Application.h"

#include "Accessible.h"
#include "Exceptions.h"
#include "Timer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>

namespace {
QString FTitle;
// Every box shown, at debug level: off unless switched on
// (QT_LOGGING_RULES="sonello.box.debug=true").
Q_LOGGING_CATEGORY(BoxTrace, "sonello.box", QtInfoMsg)

Application::TMessageBoxHook FHook;

// The argument list Qt gets, whatever the command line holds.
int FArgc = 1;
char FProgramName[] = "sonello";
char* FArgv[] = {FProgramName, nullptr};

// While another program is active, the windows that stay on top give up
// that place and go to the back, so that they do not cover it; they come
// back on top when the program is active again.
QList<QPointer<QWindow>> FLowered;

void FollowActivation(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        for (const QPointer<QWindow>& window : std::as_const(FLowered)) {
            if (!window)
                continue;
            window->setFlag(Qt::WindowStaysOnTopHint, true);
            if (window->isVisible())
                window->raise();
        }
        FLowered.clear();
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QWindow* window = w->windowHandle();
        if (!window || !w->isVisible() || !(w->windowFlags() & Qt::WindowStaysOnTopHint) ||
            FLowered.contains(window))
            continue;
        window->setFlag(Qt::WindowStaysOnTopHint, false);
        window->lower();
        FLowered.append(window);
    }
}

} // namespace

// The event loop wakes a hundred times a second for the poll timer while a
// file plays, so what one pass of the loop costs is much of what the
// program costs then. Qt's default loop on Linux runs through GLib's main context,
// which prepares, polls, checks and dispatches a set of sources on every
// pass and takes its lock around each step: about twice the work of Qt's
// own loop, which polls its descriptors and runs its timers directly.
// Nothing in the program needs GLib sources on the UI thread (the player
// takes its bus messages on GStreamer's threads, D-Bus runs on a thread of
// Qt's own), so Qt is told to use its own loop, here, before it creates the
// first one. Every thread with a Qt event loop then gets the same kind.
namespace {
int& ChoosePlainEventLoop(int& argc) {
    qputenv("QT_NO_GLIB", "1");
    return argc;
}
} // namespace

TApplication::TApplication() : QApplication(ChoosePlainEventLoop(FArgc), FArgv) {
    Accessible::Install();
    connect(this, &QGuiApplication::applicationStateChanged, this, &FollowActivation);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Application::HandleException();
        return true;
    }
}

namespace Application {

QString Title() {
    return FTitle;
}

void SetTitle(const QString& title) {
    FTitle = title;
}

void SetMessageBoxHook(TMessageBoxHook hook) {
    FHook = std::move(hook);
}

void MessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon) {
    qCDebug(BoxTrace, "%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    // The box is a window that opens: the sleeping timers tick inside it.
    TTimer::WakeSleepers();
    if (FHook) {
        FHook(text, caption, icon);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

void ShowException(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    MessageBox(text, Title(), QMessageBox::Critical);
}

void HandleException() {
    try {
        throw;
    } catch (const Exception& e) {
        ShowException(e.Message);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unbekannter Fehler"));
    }
}

} // namespace Application

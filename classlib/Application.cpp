#include "Application.h"

#include "Accessible.h"
#include "Exceptions.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {
QString FTitle;
Application::TMessageBoxHook FHook;
QList<QPointer<QTimer>> FModalTimers;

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

// Qt does not deliver a timer's tick again while its handler runs, and a
// handler that waits in a box runs until the box is closed. A timer started
// afresh is a new timer to Qt and ticks inside the box.
void KeepTimersTicking() {
    FModalTimers.removeIf([](const QPointer<QTimer>& t) { return t.isNull(); });
    for (const QPointer<QTimer>& t : std::as_const(FModalTimers))
        if (t->isActive())
            t->start();
}
} // namespace

TApplication::TApplication() : QApplication(FArgc, FArgv) {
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

void TickInModalBoxes(QTimer* timer) {
    FModalTimers.append(timer);
}

void MessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon) {
    KeepTimersTicking();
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

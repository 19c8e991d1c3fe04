#pragma once
// The application object: its title, the message boxes, and the one place
// where an exception that escapes an event handler is reported.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <functional>

class TApplication : public QApplication {
public:
    // The program reads no command line: Qt is given a fixed argument list,
    // so none of its own options (-reverse, -style, -platform ...) applies.
    TApplication();

    // Handlers that Qt calls directly (event overrides) end up here when they throw.
    bool notify(QObject* receiver, QEvent* event) override;
};

namespace Application {

// The program's name as the task bar shows it and the caption of the
// default error box.
QString Title();
void SetTitle(const QString& title);

// A modal message box with an OK button.
void MessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon);

// The default error box: the message, a full stop appended when its last
// character sorts after ".", the application title as caption, the error icon.
void ShowException(const QString& message);

// Reports the exception being handled; call from inside a catch block.
void HandleException();

// Tests replace the modal boxes by a recorder; an empty function restores them.
using TMessageBoxHook =
    std::function<void(const QString& text, const QString& caption, QMessageBox::Icon icon)>;
void SetMessageBoxHook(TMessageBoxHook hook);

} // namespace Application

// Runs an event handler; whatever escapes it goes to the default error box,
// so no exception ever unwinds through Qt's own frames.
template <class F> void Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        Application::HandleException();
    }
}

#include "Application.h"

#include "Exceptions.h"

namespace {
QString FTitle;
Application::TMessageBoxHook FHook;
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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

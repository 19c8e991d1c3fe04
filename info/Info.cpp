#include "Info.h"

#include "Application.h"
#include "Artwork.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

TInfoForm* InfoForm = nullptr;

TInfoForm::TInfoForm() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Info"));
    SplashImage = new QLabel(this);
    SplashImage->setPixmap(Artwork::SplashPicture());
    SplashImage->setAccessibleName(QStringLiteral("Sonello"));
    SplashImage->move(0, 0);
    SplashImage->adjustSize();
    // Presses on the picture are the window's own.
    SplashImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(432, 213);
    setFocusPolicy(Qt::StrongFocus);
}

void TInfoForm::SplashImageMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    close();
}

void TInfoForm::FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) {
    close();
}

void TInfoForm::FormDeactivate(QObject*) {
    close();
}

bool TInfoForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // Centred on the screen the first time; later showings keep the place.
        if (!FPlaced) {
            FPlaced = true;
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect s = screen->geometry();
                move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
            }
        }
        break;
    case QEvent::KeyPress: {
        // Tab without Ctrl and Alt is taken by the focus navigation, which
        // finds nothing to move to.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return true;
        break;
    }
    case QEvent::WindowDeactivate:
        // Only a move to another window of the program closes the window;
        // switching to another program leaves it open.
        if (QApplication::activeWindow() && QApplication::activeWindow() != this)
            Guarded([this] { FormDeactivate(this); });
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// A close that the system asks for is Alt+F4, which a window manager takes
// before the program sees the key: the main menu's "&Beenden" ends the
// program, as it does when the key reaches it. The window that had the
// focus hands it to the main window, which gets the keys from then on.
void TInfoForm::closeEvent(QCloseEvent* event) {
    if (event->spontaneous() && Form1 && Form1->isVisible())
        Form1->QuitMenu->trigger();
    const bool focused = isActiveWindow();
    QWidget::closeEvent(event);
    if (focused && Form1 && Form1->isVisible())
        Form1->activateWindow();
}

void TInfoForm::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] {
        SplashImageMouseDown(SplashImage, event->button(), event->modifiers(), p.x(), p.y());
    });
}

void TInfoForm::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    Guarded([&] { FormKeyDown(this, key, event->modifiers()); });
}

void TForm1::InfoMenuClick(QObject*) {
    InfoForm->show();
    InfoForm->raise();
    InfoForm->activateWindow();
}

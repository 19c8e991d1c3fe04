#include "Splash.h"

#include "Application.h"
#include "Artwork.h"
#include "FirstFocus.h"
#include "Timer.h"
#include "Unit1.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("SplashForm"));
    SplashImage = new QLabel(this);
    SplashImage->setPixmap(Artwork::SplashPicture());
    SplashImage->setAccessibleName(QStringLiteral("Sonello"));
    SplashImage->move(0, 0);
    SplashImage->adjustSize();
    setFixedSize(432, 213);

    // Enabled from its creation, 1000 ms.
    Timer = new TTimer(this);
    Timer->OnTimer = [this] { Guarded([this] { TimerTimer(Timer); }); };

    // Centred on the screen, kept at non-negative coordinates.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(qMax(0, (s.width() - width()) / 2), qMax(0, (s.height() - height()) / 2));
    }
    show();
}

void TSplashForm::TimerTimer(QObject*) {
    Timer->SetEnabled(false);
    Form1->hide();
    // The designed outer size; the client area below the menu bar then
    // measures 743 x 500.
    Form1->setWindowFlag(Qt::FramelessWindowHint, false);
    Form1->setWindowOpacity(1.0);
    Form1->setAttribute(Qt::WA_ShowWithoutActivating, false);
    Form1->resize(SavedWidth - (DesignedWidth - DesignedClientWidth),
                  SavedHeight - (DesignedHeight - DesignedClientHeight) +
                      Form1->MainMenu->sizeHint().height());
    // Centred by the outer size, without clamping: on a small screen the
    // coordinates are negative.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize s = screen ? screen->geometry().size() : QSize(SavedWidth, SavedHeight);
    Form1->move((s.width() - SavedWidth) / 2, (s.height() - SavedHeight) / 2);
    Form1->show();
    Form1->activateWindow();
    // The focus goes to the first control of the tab order.
    FocusFirstControl(Form1);
    hide();
}

// The program entry: the main window first, then the about window, last the
// splash window, which shows itself; then the message loop. The main window
// is offered to the desktop's media keys and panels on the session bus, when
// there is one.

#include "Application.h"
#include "Info.h"
#include "Mpris.h"
#include "Splash.h"
#include "Unit1.h"

#include <QStyleFactory>

#include <memory>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // The desktop matches the windows to the menu entry and its icon by this
    // name (the Wayland app id; the entry is installed as <name>.desktop).
    TApplication::setDesktopFileName(QStringLiteral("org.sonello.Sonello"));
    // The classic look: raised buttons, sunken lists, a tree with lines and
    // plus and minus buttons.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        TApplication::setStyle(style);
    Form1 = new TForm1;
    InfoForm = new TInfoForm;
    SplashForm = new TSplashForm;
    auto mpris = std::make_unique<TMprisService>(Form1, QDBusConnection::sessionBus());
    // The loop first shows the main window, still without area.
    Form1->show();
    const int result = app.exec();
    mpris.reset();
    delete SplashForm;
    delete InfoForm;
    delete Form1;
    return result;
}

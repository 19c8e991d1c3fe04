// The program entry: the main window first, then the about window, last the
// splash window, which shows itself; then the message loop. The command line
// is not read. The main window is offered to the desktop's media keys and
// panels on the session bus, when there is one.

#include "Application.h"
#include "ClassicStyle.h"
#include "FormTransport.h"
#include "Info.h"
#include "Mpris.h"
#include "Splash.h"
#include "Unit1.h"

#include <memory>

int main() {
    TApplication app;
    // The desktop matches the windows to the menu entry and its icon by this
    // name (the Wayland app id; the entry is installed as <name>.desktop).
    TApplication::setDesktopFileName(QStringLiteral("org.sonello.Sonello"));
    // The classic look: raised buttons, sunken lists, a tree with lines and
    // plus and minus buttons, radio marks on the play-mode items.
    TApplication::setStyle(new TClassicStyle);
    Form1 = new TForm1;
    InfoForm = new TInfoForm;
    SplashForm = new TSplashForm;
    TFormTransport transport(Form1);
    auto mpris = std::make_unique<TMprisService>(&transport, QDBusConnection::sessionBus());
    // The loop first shows the main window, still without area.
    Form1->show();
    const int result = app.exec();
    mpris.reset();
    delete SplashForm;
    delete InfoForm;
    delete Form1;
    return result;
}

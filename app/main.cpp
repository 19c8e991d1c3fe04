// The program entry: the main window first, then the about window, last the
// splash window, which shows itself; then the message loop. The command line
// is not read. The main window is offered to the desktop's media keys and
// panels on the session bus, when there is one. At the end the program waits
// a moment for pipelines still closing (a sound server that hangs) and then
// ends without tearing down what their threads may still use.

#include "Application.h"
#include "ClassicStyle.h"
#include "EngineExit.h"
#include "FormTransport.h"
#include "Info.h"
#include "Mpris.h"
#include "Splash.h"
#include "Unit1.h"

#include <QLoggingCategory>

#include <memory>

namespace {
Q_LOGGING_CATEGORY(LifeTrace, "sonello.life", QtInfoMsg)
}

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
    QObject::connect(&app, &QGuiApplication::lastWindowClosed,
                     [] { qCDebug(LifeTrace, "the last window has closed"); });
    const int result = app.exec();
    qCDebug(LifeTrace, "the loop has ended: %d", result);
    mpris.reset();
    delete SplashForm;
    delete InfoForm;
    delete Form1; // closes the open file
    ExitAfterPipelines(result);
}

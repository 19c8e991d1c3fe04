/*
 * Holds the bodies that need more than the service pointer or a constant: the application's name
 * and desktop entry, the window commands passed on, and the refusal of OpenUri.
 */
#include "MprisAdaptors.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QGuiApplication>

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), FService(service) {}

QString TMprisRootAdaptor::Identity() const {
    return QStringLiteral("Sonello");
}

// The name of the program's desktop entry, without ".desktop": the one the
// program entry gives the application.
QString TMprisRootAdaptor::DesktopEntry() const {
    return QGuiApplication::desktopFileName();
}

void TMprisRootAdaptor::Raise() {
    FService->Raise();
}

void TMprisRootAdaptor::Quit() {
    FService->Quit();
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), FService(service) {}

void TMprisPlayerAdaptor::OpenUri(const QString&, const QDBusMessage& message) {
    // Tells QtDBus not to send its own empty reply when the slot returns, so the caller gets just
    // the error sent here.
    message.setDelayedReply(true);
    FService->Connection().send(message.createErrorReply(
        QDBusError::NotSupported, QStringLiteral("Sonello öffnet keine übergebenen Dateien.")));
}

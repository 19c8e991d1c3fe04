/*
 * Plays the client's part over D-Bus: Get and Set wrap their arguments into calls on the standard
 * properties interface and send them through Call, which blocks until a reply, an error or the
 * timeout. The listener subscribes on the same connection and collects signals as the event loop
 * delivers them.
 */
#include "MprisClient.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace MprisClient {

QDBusConnection Client() {
    return QDBusConnection(QStringLiteral("client"));
}

QVariantMap ToMap(const QVariant& value) {
    QVariantMap map;
    // A map nested in a D-Bus variant arrives still marshalled, and toMap() would give an empty
    // map for it.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    else
        map = value.toMap();
    return map;
}

QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(Name, Path, interface, method);
    message.setArguments(args);
    // BlockWithGui keeps the event loop running, so a player living in the calling thread can
    // answer; other handlers may run meanwhile too.
    return Client().call(message, QDBus::BlockWithGui, 10000);
}

QVariant Get(const QString& interface, const QString& property) {
    const QDBusMessage reply = Call(Properties, QStringLiteral("Get"), {interface, property});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("Get %s: %s", qPrintable(property), qPrintable(reply.errorMessage()));
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

bool Set(const QString& interface, const QString& property, const QVariant& value) {
    const QDBusMessage reply =
        Call(Properties, QStringLiteral("Set"),
             {interface, property, QVariant::fromValue(QDBusVariant(value))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TListener::Listen() {
    return Client().connect(Name, Path, Properties, QStringLiteral("PropertiesChanged"), this,
                            SLOT(PropertiesChanged(QString, QVariantMap, QStringList))) &&
           Client().connect(Name, Path, Player, QStringLiteral("Seeked"), this,
                            SLOT(Seeked(qlonglong)));
}

void TListener::PropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList&) {
    // The signal is shared by the interfaces at this path, so changes to others are dropped.
    if (interface == Player)
        Changes.append(changed);
}

} // namespace MprisClient

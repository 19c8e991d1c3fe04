#pragma once
// A desktop panel's side of the MPRIS2 player for the tests: calls and
// property reads over the bus connection named "client", and a listener for
// what the player announces.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace MprisClient {

inline const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString Name = QStringLiteral("org.mpris.MediaPlayer2.sonello");

// The connection the calls go through; the test connects it to its bus.
QDBusConnection Client();
QVariantMap ToMap(const QVariant& value);
QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& args = {});
// The property's value; an invalid one (and a warning) when the call failed.
QVariant Get(const QString& interface, const QString& property);
bool Set(const QString& interface, const QString& property, const QVariant& value);

// What a panel receives: the changes announced and the seeks.
class TListener : public QObject {
    Q_OBJECT

public:
    // Connects to the player's signals; false when that fails.
    bool Listen();

    QList<QVariantMap> Changes;
    QList<qlonglong> Seeks;

public slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&);
    void Seeked(qlonglong position) { Seeks.append(position); }
};

} // namespace MprisClient

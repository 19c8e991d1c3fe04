/*
 * Puts the player window on the session bus through Qt's adaptors: the service creates both
 * objects, then registers itself with ExportAdaptors, and Qt routes property reads, writes and
 * method calls here. A read that depends on the player goes through the service's State(), which
 * takes a new snapshot and may send PropertiesChanged before the value is returned. Methods and
 * most writes are queued in the service and return before the transport acts. Introspection text
 * and Q_PROPERTY lines are kept in step by hand; a new property whose changes are to be signalled
 * also needs an entry in the service's Announce.
 */
#pragma once
// The two MPRIS2 interfaces of the object /org/mpris/MediaPlayer2: the
// player as an application, and its transport. Both hand every call to the
// service that owns them.

#include "Mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QStringList>

// A property in an interface's introspection, with whether a change of it
// is announced.
#define SONELLO_MPRIS_PROPERTY(name, type, access, emits)                                      \
    "    <property name=\"" name "\" type=\"" type "\" access=\"" access "\">\n"                  \
    "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"" emits \
    "\"/>\n"                                                                                   \
    "    </property>\n"

// The introspection of each interface is written out, as the generated one
// would be, with the annotations that say which properties are announced
// when they change: all of the application's; of the transport's all but
// the position, which moves all the time, and the control, which never
// changes.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.mpris.MediaPlayer2\">\n"
                "    <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                "value=\"true\"/>\n"
                "    <method name=\"Raise\"/>\n"
                "    <method name=\"Quit\"/>\n"
                "    <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
                "    <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
                "  </interface>\n")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // Must exist before the service calls registerObject, which is why the service's constructor
    // creates both adaptors first.
    explicit TMprisRootAdaptor(TMprisService* service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    // Goes with the interfaces exported here: there is none for a track list.
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    // The program opens no file that it is given.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    TMprisService* FService;
};

// Holds no player state of its own, so two reads in a row can differ when the window has changed
// between them.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
                "    <method name=\"Next\"/>\n"
                "    <method name=\"Previous\"/>\n"
                "    <method name=\"Pause\"/>\n"
                "    <method name=\"PlayPause\"/>\n"
                "    <method name=\"Stop\"/>\n"
                "    <method name=\"Play\"/>\n"
                "    <method name=\"Seek\">\n"
                "      <arg name=\"Offset\" type=\"x\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"SetPosition\">\n"
                "      <arg name=\"TrackId\" type=\"o\" direction=\"in\"/>\n"
                "      <arg name=\"Position\" type=\"x\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"OpenUri\">\n"
                "      <arg name=\"Uri\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <signal name=\"Seeked\">\n"
                "      <arg name=\"Position\" type=\"x\"/>\n"
                "    </signal>\n"
                SONELLO_MPRIS_PROPERTY("PlaybackStatus", "s", "read", "true")
                SONELLO_MPRIS_PROPERTY("LoopStatus", "s", "readwrite", "true")
                SONELLO_MPRIS_PROPERTY("Rate", "d", "readwrite", "true")
                SONELLO_MPRIS_PROPERTY("Shuffle", "b", "readwrite", "true")
                SONELLO_MPRIS_PROPERTY("Metadata", "a{sv}", "read", "true")
                SONELLO_MPRIS_PROPERTY("Volume", "d", "readwrite", "true")
                SONELLO_MPRIS_PROPERTY("Position", "x", "read", "false")
                SONELLO_MPRIS_PROPERTY("MinimumRate", "d", "read", "true")
                SONELLO_MPRIS_PROPERTY("MaximumRate", "d", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanGoNext", "b", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanGoPrevious", "b", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanPlay", "b", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanPause", "b", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanSeek", "b", "read", "true")
                SONELLO_MPRIS_PROPERTY("CanControl", "b", "read", "false")
                "  </interface>\n")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // The service's FPlayer is still null while this runs, so State() called from here would
    // return the default state without an update.
    explicit TMprisPlayerAdaptor(TMprisService* service);

    QString PlaybackStatus() const { return FService->PlaybackStatus(); }
    // Several modes share one answer: pmDefault, pmRepeatAll and pmRandom all read as "Playlist".
    QString LoopStatus() const { return FService->LoopStatus(); }
    // Queued, so a read right after it may still give the old value. An unknown string changes
    // nothing, and "Playlist" leaves pmRandom as it is.
    void SetLoopStatus(const QString& status) { FService->SetLoopStatus(status); }
    bool Shuffle() const { return FService->Shuffle(); }
    // Switching off leaves pmRandom for pmDefault, not for the mode that was set before it; in any
    // other mode false does nothing.
    void SetShuffle(bool shuffle) { FService->SetShuffle(shuffle); }
    // Empty while no file is open. For /music/a.b.mp3 of 215000 ms the name is cut at its last dot
    // to a.b and the length is given as 215000000 µs; a length of 0 is left out.
    QVariantMap Metadata() const { return FService->Metadata(); }
    double Volume() const { return FService->Volume(); }
    // Unlike the other writes it is not queued: 1.5 is set as 1.0 before the call returns, and a
    // NaN is ignored.
    void SetVolume(double volume) { FService->SetVolume(volume); }
    // Taken from a fresh snapshot, and widened before the step from ms to µs, since 3000000 ms
    // would already overflow a 32-bit int.
    qlonglong Position() const { return FService->Position(); }
    // The program plays at the file's own speed only.
    double Rate() const { return 1.0; }
    // Any rate but 0 is ignored: after a write of 2.0, Rate still reads 1.0, as do MinimumRate and
    // MaximumRate.
    void SetRate(double rate) { FService->SetRate(rate); }
    bool CanGoNext() const { return Can(TMprisService::canGoNext); }
    bool CanGoPrevious() const { return Can(TMprisService::canGoPrevious); }
    bool CanPlay() const { return Can(TMprisService::canPlay); }
    // True for any open file, also a paused one; this is not the snapshot's CanPause, which
    // follows the button.
    bool CanPause() const { return Can(TMprisService::canPause); }
    bool CanSeek() const { return Can(TMprisService::canSeek); }
    bool CanControl() const { return true; }

public slots:
    void Play() { FService->Play(); }
    void Pause() { FService->Pause(); }
    // Which of the two it does is decided when the queued command runs, by the snapshot's CanPause
    // at that moment.
    void PlayPause() { FService->PlayPause(); }
    void Stop() { FService->Stop(); }
    void Next() { FService->Next(); }
    void Previous() { FService->Previous(); }
    // Relative, and cut to whole ms: 999 µs moves nothing. At 58000 ms of 60000, an offset of
    // 5000000 gives 63000 and is held to 60000.
    void Seek(qlonglong Offset) { FService->Seek(Offset); }
    // Absolute, and dropped rather than held to the end: 61000000 µs in a file of 60000 ms does
    // nothing, nor does the id of an earlier track.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        FService->SetPosition(TrackId, Position);
    }
    // Answered with an error: the program opens no file that it is given.
    void OpenUri(const QString& Uri, const QDBusMessage& message);

signals:
    // Emitted by the service when the transport reports a seek of the position bar, whether or not
    // it came from the bus. Panels need it because changes of Position are not announced.
    void Seeked(qlonglong Position);

private:
    // The masked bit becomes a bool: with Can at 19 (1 + 2 + 16), canSeek gives 16, so true, and
    // canGoNext gives 0. While the window is behind its player these are the held bits.
    bool Can(TMprisService::TCan what) const { return FService->State().Can & what; }

    // Used without a null check by the inline methods, so it has to be set from construction on.
    TMprisService* FService;
};

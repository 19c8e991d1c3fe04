/*
 * QtDBus exports both classes through their meta-objects: under the interface named in
 * Q_CLASSINFO, properties become bus properties, public slots methods and signals bus signals.
 * Fixed answers are given here, while playback state is read from the service. Commands are passed
 * to the service, which runs them once the bus call has been answered. The service is also the
 * QObject parent of both adaptors and deletes them with itself, so they must be created with new.
 */
#pragma once
// The two MPRIS2 interfaces of the object /org/mpris/MediaPlayer2: the
// player as an application, and its transport. Both hand every call to the
// service that owns them.

#include "Mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QStringList>

class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit TMprisRootAdaptor(TMprisService* service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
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

// QtDBus sends no PropertiesChanged signal by itself, so a new value reaches listening panels only
// when it is announced separately.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit TMprisPlayerAdaptor(TMprisService* service);

    QString PlaybackStatus() const { return FService->PlaybackStatus(); }
    QString LoopStatus() const { return FService->LoopStatus(); }
    // A property write is carried out after its bus call has been answered, so a read straight
    // after it may still give the old value.
    void SetLoopStatus(const QString& status) { FService->SetLoopStatus(status); }
    bool Shuffle() const { return FService->Shuffle(); }
    void SetShuffle(bool shuffle) { FService->SetShuffle(shuffle); }
    QVariantMap Metadata() const { return FService->Metadata(); }
    // The program has no volume control: the sound leaves it at full scale.
    double Volume() const { return 1.0; }
    qlonglong Position() const { return FService->Position(); }
    // Also serves MinimumRate and MaximumRate; equal limits tell panels that the speed is fixed.
    double Rate() const { return 1.0; }
    bool CanGoNext() const { return Can(TMprisService::canGoNext); }
    bool CanGoPrevious() const { return Can(TMprisService::canGoPrevious); }
    bool CanPlay() const { return Can(TMprisService::canPlay); }
    bool CanPause() const { return Can(TMprisService::canPause); }
    bool CanSeek() const { return Can(TMprisService::canSeek); }
    bool CanControl() const { return true; }

public slots:
    void Play() { FService->Play(); }
    void Pause() { FService->Pause(); }
    void PlayPause() { FService->PlayPause(); }
    void Stop() { FService->Stop(); }
    void Next() { FService->Next(); }
    void Previous() { FService->Previous(); }
    // Offset is relative and may be negative, while SetPosition takes an absolute position; both
    // are in µs.
    void Seek(qlonglong Offset) { FService->Seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        FService->SetPosition(TrackId, Position);
    }
    // Answered with an error: the program opens no file that it is given.
    void OpenUri(const QString& Uri, const QDBusMessage& message);

signals:
    // Clients work out the position from elapsed time and Rate, so a jump has to be announced with
    // the new position in µs.
    void Seeked(qlonglong Position);

private:
    // State() refreshes the flags first, so even this read may announce changes. With Can at 19 (1
    // + 2 + 16), canSeek (16) gives true and canGoNext (4) gives false.
    bool Can(TMprisService::TCan what) const { return FService->State().Can & what; }

    TMprisService* FService;
};

#pragma once
// The desktop's media keys and panels: the player window offered on the
// session bus as an MPRIS2 media player, through its transport. Every
// command goes to the transport's command of the matching control; every
// property is read from the transport's snapshot after the window's last
// poll.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Transport.h"

#include <functional>

class TMprisRootAdaptor;
class TMprisPlayerAdaptor;

class TMprisService : public QObject {
    Q_OBJECT

public:
    // Offers transport on the bus of connection, under
    // org.mpris.MediaPlayer2.sonello or, when another program holds that name,
    // with the suffix .instance<pid>. Without a connected bus it does nothing
    // at all. transport must outlive the service.
    TMprisService(TTransport* transport, const QDBusConnection& connection);
    ~TMprisService() override;

    // The bus name held; empty while none is (no bus, or the request is
    // still on its way).
    QString BusName() const { return FBusName; }
    const QDBusConnection& Connection() const { return FConnection; }

    // What a panel sees, as the window showed it after its last poll.
    enum TCan : quint8 {
        canPlay = 1,
        canPause = 2,
        canGoNext = 4,
        canGoPrevious = 8,
        canSeek = 16,
    };
    struct TState {
        TTransport::TStatus Status = TTransport::stStopped;
        TTransport::TPlayMode PlayMode = TTransport::pmDefault;
        quint8 Can = 0;      // TCan bits
        bool Open = false;   // a file is open in the player
        QByteArray FileName; // its path, while a file is open
        int Length = 0;      // ms, while a file is open
        quint64 Track = 0;   // counts the files that have been open
        double Volume = 1.0; // 0 to 1
    };
    // Brings the state up to date first (and announces what changed).
    const TState& State();
    QString PlaybackStatus();
    QString LoopStatus();
    bool Shuffle();
    QVariantMap Metadata();
    qlonglong Position(); // µs
    QDBusObjectPath TrackId();
    double Volume();

    // ---- the commands; each runs once the bus call has been answered
    void Raise();
    void Quit();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offset);                                  // µs
    void SetPosition(const QDBusObjectPath& track, qlonglong at); // µs
    void SetLoopStatus(const QString& status);
    void SetShuffle(bool shuffle);
    // The rate is 1 and stays so; 0 asks for a pause.
    void SetRate(double rate);
    // Not a command of the window but the player's: taken at once, and
    // read back and announced from the call.
    void SetVolume(double volume);

    // How many polls in a row the state of a window that is behind its
    // player waits for the window (see TTransport::TSnapshot::Behind).
    static constexpr int MaxHeldPolls = 3;

    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* BaseName = "org.mpris.MediaPlayer2.sonello";

private:
    void RequestName(const QString& name, bool first);
    // Compares the window with the state last announced; announces changes.
    // polled: after a poll of the window.
    void Update(bool polled = false);
    TState StateOf(const TTransport::TSnapshot& now) const;
    void Announce(const TState& old);
    // Runs a command once the bus call that asked for it has been answered.
    void Command(std::function<void()> command);

    TTransport* FTransport;
    QDBusConnection FConnection;
    QString FBusName;
    TState FState;
    int FHeldPolls = 0; // polls in a row that found the window behind its player
    TMprisRootAdaptor* FRoot = nullptr;
    TMprisPlayerAdaptor* FPlayer = nullptr;
};

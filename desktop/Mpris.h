#pragma once
// The desktop's media keys and panels: the main window offered on the
// session bus as an MPRIS2 media player. Every command runs the handler of
// the matching button or menu item, and only while that control is enabled;
// every property is read from what the poll timer last put into the
// window's controls and module-level state.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class TControlWatch;
class TForm1;
class TMprisRootAdaptor;
class TMprisPlayerAdaptor;

class TMprisService : public QObject {
    Q_OBJECT

public:
    // Offers form on the bus of connection, under org.mpris.MediaPlayer2.sonello
    // or, when another program holds that name, with the suffix .instance<pid>.
    // Without a connected bus it does nothing at all.
    TMprisService(TForm1* form, const QDBusConnection& connection);
    ~TMprisService() override;

    // The bus name held; empty while none is (no bus, or the request is
    // still on its way).
    QString BusName() const { return FBusName; }
    const QDBusConnection& Connection() const { return FConnection; }

    // What a panel sees, as the window shows it after its last poll.
    enum TStatus : quint8 { stStopped, stPlaying, stPaused };
    enum TCan : quint8 {
        canPlay = 1,
        canPause = 2,
        canGoNext = 4,
        canGoPrevious = 8,
        canSeek = 16,
    };
    struct TState {
        TStatus Status = stStopped;
        quint8 PlayMode = 0; // the indicator shown, in the order of the mode cycle
        quint8 Can = 0;      // TCan bits
        bool Open = false;   // a file is open in the player
        QByteArray FileName; // CurrentFile's, while a file is open
        int Length = 0;      // CurLength, while a file is open
        quint64 Track = 0;   // counts the files that have been open
    };
    // Brings the state up to date first (and announces what changed).
    const TState& State();
    QString PlaybackStatus();
    QString LoopStatus();
    bool Shuffle();
    QVariantMap Metadata();
    qlonglong Position(); // µs
    QDBusObjectPath TrackId();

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

    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* BaseName = "org.mpris.MediaPlayer2.sonello";

private:
    void RequestName(const QString& name, bool first);
    // Compares the window with the state last announced; announces changes.
    void Update();
    bool Changed() const;
    TState Sample() const;
    void Announce(const TState& old);
    // Runs a command later, as a click would: not while a modal box is open
    // or a mouse button is held, when the window takes no click either.
    void Command(std::function<void()> handler);

    TForm1* FForm;
    QDBusConnection FConnection;
    QString FBusName;
    TState FState;
    TControlWatch* FControls = nullptr; // the window's controls that FState is read from
    TMprisRootAdaptor* FRoot = nullptr;
    TMprisPlayerAdaptor* FPlayer = nullptr;
};

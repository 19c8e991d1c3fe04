#pragma once
// What the desktop's media keys and panels see of the player window and what
// they may ask of it: a snapshot of the transport as the window showed it
// after its last poll, the commands of its buttons and menu items, and a
// listener told after every poll and every seek.

#include <QByteArray>

#include <functional>

class TTransport {
public:
    enum TStatus : quint8 { stStopped, stPlaying, stPaused };
    // The play-mode indicator shown, in the order of the mode cycle.
    enum TPlayMode : quint8 { pmDefault, pmThis, pmRepeat, pmRepeatAll, pmRandom };

    struct TSnapshot {
        TStatus Status = stStopped;
        TPlayMode PlayMode = pmDefault;
        // The controls' states: a command does something only while its
        // control is enabled.
        bool CanPlay = false;
        bool CanPause = false;
        bool CanGoNext = false;
        bool CanGoPrevious = false;
        bool Open = false;   // a file is open in the player and usable
        QByteArray FileName; // its path as the file system has it, while Open
        int Length = 0;      // ms, while Open
        int Position = 0;    // ms
        // The player has moved on since the last poll set the controls
        // (the poll's own end-of-track step played the next file, or the
        // track ended meanwhile; while the bar's button is dragged, which
        // pauses the player, no poll runs): the controls show what it does
        // from the next poll on.
        bool Behind = false;
        double Volume = 1.0; // of the program's output, 0 to 1
    };

    struct TListener {
        std::function<void()> Polled; // after every poll of the window
        std::function<void()> Seeked; // after every seek sent by the position bar
    };

    virtual ~TTransport() = default;

    // Cheap enough for every poll: flags and a shared path.
    virtual TSnapshot Snapshot() const = 0;
    // Replaces the listener; an empty one stops the calls.
    virtual void Listen(TListener listener) = 0;

    // The commands, each as a click on its control would run it: only while
    // the control is enabled and the window takes clicks (no modal box open,
    // no mouse button held); failures are reported as the window reports them.
    virtual void Raise() = 0;
    virtual void Quit() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    // The position bar's seek to ms, which the caller keeps inside the file.
    virtual void SeekTo(int ms) = 0;
    // The play mode through its menu item.
    virtual void SetPlayMode(TPlayMode mode) = 0;
    // The volume of the program's output, 0 to 1, which has no control in
    // the window: taken at once, also while the window takes no clicks.
    virtual void SetVolume(double volume) = 0;
};

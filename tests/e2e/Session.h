#pragma once
// A desktop of the test's own, for running the real program in it: a
// virtual X server, a PulseAudio server whose only sink is a null sink, and
// a session bus; on request a window manager. The sink's monitor can be
// recorded, the screen photographed.

#include "PrivateBus.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class TSession {
public:
    // Runtime files (sockets, the sound server's home) go below dir.
    explicit TSession(const QString& dir);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // What did not start; empty when everything did.
    QString Error;

    QString BusAddress() const { return FBus ? FBus->Address : QString(); }
    // The environment of a program on this desktop: its display, its sound
    // server and its bus, and nothing of the desktop the test runs on.
    QProcessEnvironment Environment() const;

    // Runs a tool on this desktop to its end; false when it fails or takes
    // longer than timeoutMs. Its output goes to *out.
    bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
             int timeoutMs = 20000) const;

    // Starts openbox on the display; true once it manages the windows.
    bool StartWindowManager();

    // The whole screen as the X server has it; a null image on failure.
    QImage Screenshot() const;

    // Records the sink's monitor as raw 16-bit mono samples at Rate.
    bool StartRecording();
    QByteArray TakeRecorded();
    static constexpr int Rate = 44100;

private:
    bool StartX();
    bool StartSound();
    static void End(QProcess& process);

    QString FDir;
    QString FDisplay;
    QString FPulseServer;
    std::unique_ptr<TPrivateBus> FBus;
    QProcess FX;
    QProcess FSound;
    QProcess FRecorder;
    QProcess FWindowManager;
    qint64 FTaken = 0; // bytes of the recording read so far
};

#pragma once
// A desktop of the test's own, for running the real program in it: a
// virtual X server, a sound server whose only sink is a null sink
// (PulseAudio, or PipeWire as TSoundServer chooses), and a session bus. The
// sink's monitor can be recorded.

#include "PrivateBus.h"
#include "SoundServer.h"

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

    // Records the sink's monitor as raw 16-bit mono samples at Rate.
    bool StartRecording() { return FSound->StartRecording(); }
    QByteArray TakeRecorded() { return FSound->TakeRecorded(); }
    static constexpr int Rate = TSoundServer::Rate;

private:
    bool StartX();
    static void End(QProcess& process);

    QString FDir;
    QString FDisplay;
    std::unique_ptr<TPrivateBus> FBus;
    std::unique_ptr<TSoundServer> FSound;
    QProcess FX;
};

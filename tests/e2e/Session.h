#pragma once
// A desktop of the test's own, for running the real program in it: a
// virtual X server, a sound server whose only sink is a null sink
// (PulseAudio, or PipeWire as TSoundServer chooses), and a session bus; on
// request a window manager. The sink's monitor can be recorded, the screen
// photographed.

#include "PrivateBus.h"
#include "SoundServer.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

// QVERIFY2 with a message built only when the check fails. Qt's own builds
// its message every time; a diagnosis that asks the program, the servers
// and the X server then runs after every passing check and delays what the
// test does next by as long (a second and more on a loaded machine).
#define VERIFY_ELSE(statement, message)                                                    \
    do {                                                                                   \
        if (!(statement)) {                                                                \
            QTest::qVerify(false, #statement, qPrintable(message), __FILE__, __LINE__);    \
            return;                                                                        \
        }                                                                                  \
    } while (false)

class TSession {
public:
    // Runtime files (sockets, the servers' logs) go below dir.
    explicit TSession(const QString& dir);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // What did not start, with the servers' logs; empty when everything did.
    QString Error;

    // Empty when the X server and the sound server answer a client now;
    // otherwise what does not, with the servers' logs. Asked right before
    // the program starts, so that a program that cannot reach its display
    // is told from a server that went away.
    QString Check() const;
    // The ends of the X and sound servers' logs.
    QString Logs() const;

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

    // The X id and size of a window whose title matches the pattern and that
    // is at least minWidth wide; false when there is none (yet).
    bool FindWindow(const QString& titlePattern, int minWidth, QString* id, int* width,
                    int* height) const;
    // The program's main window, once the splash has revealed it.
    bool FindMainWindow(QString* id, int* width, int* height) const;

    // Starts program in process on this desktop, its output going to a log
    // below the session's folder; false when it does not start.
    bool StartProgram(QProcess& process, const QString& program) const;
    // The end of the program's log (with its traces of the player, the
    // commands from outside and the boxes), or a sanitizer's report whole.
    QString ProgramOutput() const;
    // "yes" while process runs, else how it ended.
    static QString Running(QProcess& process);
    // Polls condition every 50 ms; false after timeoutMs, or once process
    // has ended.
    static bool WaitFor(const QProcess& process, const std::function<bool()>& condition,
                        int timeoutMs);
    // Waits up to timeoutMs for process to end by itself, and kills it when
    // it does not; true when it ended by itself.
    static bool WaitForEnd(QProcess& process, int timeoutMs);

    // Records the sink's monitor as raw 16-bit mono samples at Rate.
    bool StartRecording() { return FSound->StartRecording(); }
    QString RecordingError() const { return FSound->Error; }
    QByteArray TakeRecorded() { return FSound->TakeRecorded(); }
    static constexpr int Rate = TSoundServer::Rate;

private:
    // Each server has this many tries to start and answer.
    static constexpr int Tries = 3;
    // Runs start until it succeeds, Tries times at most; false, with Error
    // set, when every try failed.
    bool StartWithTries(const QString& name, const std::function<bool()>& start);
    bool StartX();
    bool StartBus();
    bool DisplayAnswers() const;
    static void End(QProcess& process);

    QString FDir;
    QString FDisplay;
    QString FWhy; // why the last try to start a server failed
    std::unique_ptr<TPrivateBus> FBus;
    std::unique_ptr<TSoundServer> FSound;
    QProcess FX;
    QProcess FWindowManager;
};

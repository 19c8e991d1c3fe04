#pragma once
// A sound server of the test's own whose only output is a null sink that can
// be recorded: PulseAudio, or PipeWire with its PulseAudio service
// (pipewire, wireplumber and pipewire-pulse on a bus of their own), which is
// what desktops run. Programs reach it through PULSE_SERVER. The server can
// be stalled (SIGSTOP) and resumed, as a hanging server is.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TPrivateBus;

enum class TServerKind { PulseAudio, PipeWire };

// Runs a tool in env to its end; false when it fails or takes longer than
// timeoutMs. Its output goes to *out.
bool RunTool(const QProcessEnvironment& env, const QString& program, const QStringList& args,
             QByteArray* out = nullptr, int timeoutMs = 20000);

class TSoundServer {
public:
    // Runtime files go below dir.
    TSoundServer(TServerKind kind, const QString& dir);
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    // The server the tests run against: PipeWire when the environment
    // variable SONELLO_TEST_SOUND_SERVER is "pipewire", else PulseAudio.
    static TServerKind FromEnvironment();
    static QString Name(TServerKind kind);
    // The null sink as a desktop's sink is (stereo, and under PulseAudio
    // with rewinds allowed) when SONELLO_TEST_SINK is "desktop"; else mono
    // 16-bit without rewinds, which renders what it is given at once.
    static bool DesktopSinkFromEnvironment();
    const bool DesktopSink = DesktopSinkFromEnvironment();
    // What the sink is like, for a report.
    QString Describe() const;

    // What did not start (the server, or a recording), with the servers'
    // logs; empty when all did.
    QString Error;
    // The value of PULSE_SERVER that reaches it.
    QString Address;
    TServerKind Kind;
    static constexpr int Rate = 44100;
    static const QString SinkName;

    // The environment of a program that plays through this server.
    QProcessEnvironment Environment() const;
    // Points this process's own sound output at the server.
    void UseInThisProcess() const;
    // For a program of its own (a benchmark): points this process's sound
    // output at the server when it started, or prints why it did not to
    // stderr and returns false.
    bool ServeThisProcess() const;
    // Runs a tool against the server to its end; false when it fails or
    // takes longer than timeoutMs. Its output goes to *out.
    bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
             int timeoutMs = 20000) const;

    // Whether every process of the server runs and it answers a client now.
    bool Answering() const;
    // The ends of the server's logs.
    QString Logs() const;

    // Stops every process of the server (SIGSTOP), and lets them go on.
    void Stall();
    void Resume();
    // Kills every process of the server (SIGKILL), as a crash does; Restart
    // starts it afresh at the same address (recordings end with it). False,
    // with Error, when it does not start again.
    void Kill();
    bool Restart();
    // Takes the null sink away (its stream's clients lose it), and makes it
    // anew as the default output. False when the server refused.
    bool UnloadSink();
    bool LoadSink();

    // Records the sink's monitor as raw 16-bit mono samples at Rate; false,
    // with Error, when the recorder hears nothing within 10 s.
    bool StartRecording();
    // What the recorder wrote since the last call.
    QByteArray TakeRecorded();
    void StopRecording();
    // A second recorder of the same monitor, started with the first and
    // given a buffer of 500 ms: what it has heard since StartRecording.
    // A break that only the first recorder (20 ms) heard was lost by the
    // recorder, not by the sink.
    QByteArray CheckRecording() const;
    // What PipeWire's PulseAudio service logged since StartRecording of
    // streams that ran dry (UNDERFLOW, with the stream's byte offset) or
    // were given more than they hold (OVERFLOW); empty under PulseAudio.
    QString StreamFaults() const;

private:
    bool Launch();
    bool StartPulseAudio();
    bool StartPipeWire();
    bool Start(QProcess& process, const QString& program, const QStringList& args,
               const QString& log);
    bool Answers();

    QString FDir;
    QProcessEnvironment FServerEnv;
    std::unique_ptr<TPrivateBus> FBus;
    std::vector<std::unique_ptr<QProcess>> FProcesses; // in the order started
    QStringList FLogs;
    QProcess FRecorder;
    QProcess FCheckRecorder;
    qint64 FTaken = 0;
    qint64 FPulseLogAtRecording = 0;
};

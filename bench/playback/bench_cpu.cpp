// CPU time of the player with its window open, idle and while a WAV plays,
// beside what the same work costs elsewhere in the same run: a bare Qt
// window with an empty 1 ms timer (Qt's default event loop), a loop that
// only sleeps 1 ms at a time (the kernel's share of a thousand wake-ups a
// second, no Qt at all), gst-play-1.0 playing the same file, and qmmp and
// audacious where they are installed. All subjects of a phase run at once,
// so that they share the machine's load; each is measured over the same
// stretch after a start-up of its own, from the kernel's accounting of all
// its threads. Wake-ups are those of the main thread (context switches).
//
//   bench/playback/run_cpu.sh [RUNS]   (Xvfb, a PulseAudio null sink, and a
//                                       second pass under openbox)
//   build/bench/playback/bench_playback_cpu [SECONDS] [PROGRAM]
//
// PROGRAM, when given, is the built program itself (build/app/sonello),
// measured idle beside the in-process window, which is built as the program
// builds it but can be told to play.

#include "Application.h"
#include "ClassicStyle.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int StartUpSeconds = 5;

// ---------------------------------------------------------------- subjects

// Sleeps 1 ms at a time until killed.
int SleepLoop() {
    const timespec ms{0, 1000000};
    for (;;)
        nanosleep(&ms, nullptr);
}

// A window of the designed size and an empty 1 ms timer, under Qt's
// default event loop and style.
int BareWindow() {
    int argc = 1;
    char name[] = "bare";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    window.resize(DesignedClientWidth, DesignedClientHeight + 20);
    window.show();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [] {});
    poll.start();
    return app.exec();
}

// The main window as the program builds it (app/main.cpp: its application
// object and style), revealed at its designed size, playing PATH if given.
int Sonello(const char* path) {
    TApplication app;
    TApplication::setStyle(new TClassicStyle);
    Form1 = new TForm1;
    Form1->setWindowFlag(Qt::FramelessWindowHint, false);
    Form1->setWindowOpacity(1.0);
    Form1->resize(DesignedClientWidth, DesignedClientHeight + 20);
    Form1->show();
    if (path) {
        Form1->OpenFile(path);
        Form1->StartPlayback();
        if (Form1->MediaPlayer->Mode() != mpPlaying) {
            std::fprintf(stderr, "the file does not play: is a sound server running?\n");
            return 1;
        }
    }
    return app.exec();
}

// ------------------------------------------------------------ measurement

struct TSample {
    double Cpu = -1;     // user and system seconds, all threads
    long Switches = -1;  // context switches of the main thread
};

TSample Sample(pid_t pid) {
    TSample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return s;
    // The fields after the command's closing parenthesis: the state is the
    // 3rd field of the line, utime and stime the 14th and 15th.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    if (fields.size() < 13)
        return s;
    s.Cpu = (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/status");
    long switches = 0;
    for (std::string l; std::getline(status, l);)
        if (l.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            switches += std::stol(l.substr(l.find(':') + 1));
    s.Switches = switches;
    return s;
}

bool Installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        struct stat st {};
        if (stat((dir + "/" + program).c_str(), &st) == 0 && (st.st_mode & S_IXUSR))
            return true;
    }
    return false;
}

struct TSubject {
    std::string Name;
    std::vector<std::string> Args; // argv; empty: not run in this phase
    std::string Home;              // a HOME of its own, when not empty
    pid_t Pid = -1;
    TSample Before, After;

    double Cpu() const {
        return Pid < 0 || Before.Cpu < 0 || After.Cpu < 0 ? -1 : After.Cpu - Before.Cpu;
    }
    double WakeUps(int seconds) const {
        return Pid < 0 || Before.Switches < 0 || After.Switches < 0
                   ? -1
                   : double(After.Switches - Before.Switches) / seconds;
    }
};

pid_t Spawn(const TSubject& s) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        // The bare window runs under Qt's default loop, whatever was chosen here.
        if (var.rfind("QT_NO_GLIB=", 0) == 0 || (!s.Home.empty() && var.rfind("HOME=", 0) == 0))
            continue;
        env.push_back(var);
    }
    if (!s.Home.empty())
        env.push_back("HOME=" + s.Home);
    std::vector<char*> argv, envp;
    for (const std::string& a : s.Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a subject: SIGTERM, then SIGKILL if it is still there after 3 s.
void End(pid_t pid) {
    if (pid < 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs the subjects at once and measures them over SECONDS after the start-up.
void Measure(std::vector<TSubject>& subjects, int seconds) {
    for (TSubject& s : subjects)
        if (!s.Args.empty())
            s.Pid = Spawn(s);
    std::this_thread::sleep_for(std::chrono::seconds(StartUpSeconds));
    for (TSubject& s : subjects)
        if (s.Pid > 0)
            s.Before = Sample(s.Pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (TSubject& s : subjects)
        if (s.Pid > 0)
            s.After = Sample(s.Pid);
    for (TSubject& s : subjects) {
        // A subject that ended early (a player that could not play) is not measured.
        if (s.Pid > 0 && waitpid(s.Pid, nullptr, WNOHANG) == s.Pid) {
            std::fprintf(stderr, "%s ended before the measurement did\n", s.Name.c_str());
            s.Pid = -1;
        }
        End(s.Pid);
    }
}

// A 16-bit stereo WAV of a quiet tone.
bool WriteToneWave(const std::string& path, int seconds) {
    const quint32 rate = 44100;
    const quint32 data = rate * 4 * quint32(seconds);
    std::string b;
    auto u32 = [&](quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(data);
    for (quint32 i = 0; i < data / 4; ++i) {
        const qint16 s = qint16((i % 100) * 40 - 2000);
        u16(quint16(s));
        u16(quint16(s));
    }
    std::ofstream out(path, std::ios::binary);
    out << b;
    return bool(out);
}

std::string Figure(double v, const char* format) {
    if (v < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--sleep-loop") == 0)
        return SleepLoop();
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return BareWindow();
    if (argc > 1 && std::strcmp(argv[1], "--sonello") == 0)
        return Sonello(argc > 2 ? argv[2] : nullptr);

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string program = argc > 2 ? argv[2] : "";
    char dirTemplate[] = "/tmp/bench_cpu_XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string dir = dirTemplate;
    const std::string wav = dir + "/tone.wav";
    // As long as a song (the position bar's button moves as often as it
    // does for one), and longer than the measurement.
    if (!WriteToneWave(wav, std::max(240, seconds + 2 * StartUpSeconds + 10)))
        return 1;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;

    enum { Floor, Bare, Window, Program, Qmmp, Audacious, GstPlay, Count };
    const char* names[Count] = {"1 ms sleep loop, no Qt", "Qt window, empty 1 ms timer",
                                "Sonello",                "Sonello (the program)",
                                "qmmp",                   "audacious",
                                "gst-play-1.0"};
    auto subjects = [&](bool playing) {
        std::vector<TSubject> s(Count);
        for (int i = 0; i < Count; ++i)
            s[i].Name = names[i];
        s[Floor].Args = {self, "--sleep-loop"};
        s[Bare].Args = {self, "--bare-window"};
        s[Window].Args = {self, "--sonello"};
        if (playing)
            s[Window].Args.push_back(wav);
        if (!playing && !program.empty())
            s[Program].Args = {program};
        // The other players each with a HOME of their own: their settings
        // are their defaults, and the user's are left alone.
        if (Installed("qmmp")) {
            s[Qmmp].Args = {"qmmp"};
            if (playing)
                s[Qmmp].Args.push_back(wav);
            s[Qmmp].Home = dir + "/qmmp";
        }
        if (Installed("audacious")) {
            s[Audacious].Args = {"audacious"};
            if (playing)
                s[Audacious].Args.push_back(wav);
            s[Audacious].Home = dir + "/audacious";
        }
        if (playing && Installed("gst-play-1.0"))
            s[GstPlay].Args = {"gst-play-1.0", "--no-interactive", "-q", wav};
        for (const TSubject& x : s)
            if (!x.Home.empty())
                mkdir(x.Home.c_str(), 0700);
        return s;
    };

    std::vector<TSubject> idle = subjects(false);
    Measure(idle, seconds);
    std::vector<TSubject> playing = subjects(true);
    Measure(playing, seconds);
    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());

    std::printf("CPU seconds over %d s, after %d s of start-up; all subjects of a phase at once\n",
                seconds, StartUpSeconds);
    std::printf("  %-30s %8s %10s %8s %10s\n", "", "idle", "wake-ups/s", "playing",
                "wake-ups/s");
    for (int i = 0; i < Count; ++i) {
        if (idle[i].Pid < 0 && playing[i].Pid < 0)
            continue;
        std::printf("  %-30s %8s %10s %8s %10s\n", names[i],
                    Figure(idle[i].Cpu(), "%.2f").c_str(),
                    Figure(idle[i].WakeUps(seconds), "%.0f").c_str(),
                    Figure(playing[i].Cpu(), "%.2f").c_str(),
                    Figure(playing[i].WakeUps(seconds), "%.0f").c_str());
    }
    const double scale = 30.0 / seconds;
    std::printf("  goals per 30 s: Sonello idle %s (0.35 or less; the bare window's half: %s), "
                "playing %s (1.2 x qmmp or less: %s)\n",
                Figure(idle[Window].Cpu() * scale, "%.2f").c_str(),
                Figure(idle[Bare].Cpu() * scale / 2, "%.2f").c_str(),
                Figure(playing[Window].Cpu() * scale, "%.2f").c_str(),
                Figure(playing[Qmmp].Cpu() * scale * 1.2, "%.2f").c_str());
    return 0;
}

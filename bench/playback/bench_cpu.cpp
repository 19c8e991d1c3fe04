// CPU time, wake-ups and resident memory of the player with its window
// open, idle and while a WAV, an MP3 and a MIDI file play, beside what the
// same work costs elsewhere in the same run: loops that only sleep 1 ms and
// 10 ms at a time (the kernel's share of those wake-ups, no Qt at all), a
// bare Qt window with an empty 1 ms timer (Qt's default event loop),
// gst-play-1.0 playing the same file, qmmp and audacious where they are
// installed, and an earlier build of the player when one is given. All
// subjects of a phase run at once, so that they share the machine's load;
// each is measured over the same stretch after a start-up of its own, from
// the kernel's accounting of all its threads. Wake-ups are those of the
// main thread (context switches); the memory is the resident set at the end
// of the stretch. Each phase runs ROUNDS times; the table gives the least,
// the median and the most of the rounds.
//
//   bench/playback/run_cpu.sh [ROUNDS] [SECONDS] [BEFORE]   (Xvfb, a PulseAudio
//                                       null sink, and a second pass under openbox)
//   build/bench/playback/bench_playback_cpu [SECONDS] [PROGRAM] [ROUNDS]
//                                           [BEFORE_BENCH BEFORE_PROGRAM]
//
// PROGRAM, when given, is the built program itself (build/app/sonello),
// measured idle beside the in-process window, which is built as the program
// builds it but can be told to play. BEFORE_BENCH and BEFORE_PROGRAM are the
// same two of an earlier build (its bench_playback_cpu and its program).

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

// Sleeps ms at a time until killed.
int SleepLoop(int ms) {
    const timespec step{0, long(ms) * 1000000};
    for (;;)
        nanosleep(&step, nullptr);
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
        // Its folder was listed a second before: the sound font is loaded.
        if (QByteArray(path).endsWith(".mid")) {
            TMediaPlayer::WarmUpMidi();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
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
    double Cpu = -1;    // user and system seconds, all threads
    long Switches = -1; // context switches of the main thread
    double RssMb = -1;  // resident set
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
    std::ifstream process("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(process, l);)
        if (l.rfind("VmRSS:", 0) == 0)
            s.RssMb = std::stod(l.substr(6)) / 1024;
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
    double RssMb() const { return Pid < 0 ? -1 : After.RssMb; }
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

// A Standard MIDI File of seconds: a chord struck every half second on a
// piano, with a bass note, the way a song keeps the synthesiser busy.
bool WriteSong(const std::string& path, int seconds) {
    std::string track;
    auto varLen = [&](quint32 v) {
        char bytes[5];
        int n = 0;
        bytes[n++] = char(v & 0x7f);
        while (v >>= 7)
            bytes[n++] = char(0x80 | (v & 0x7f));
        while (n > 0)
            track += bytes[--n];
    };
    auto event = [&](quint32 delta, std::initializer_list<int> bytes) {
        varLen(delta);
        for (int b : bytes)
            track += char(b);
    };
    event(0, {0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}); // 120 beats a minute
    const int keys[] = {60, 64, 67};
    for (int beat = 0; beat < seconds * 2; ++beat) {
        const int root = (beat / 8) % 2 ? 5 : 0;
        for (int k : keys)
            event(0, {0x90, k + root, 80});
        event(0, {0x91, 36 + root, 90});
        event(220, {0x80, keys[0] + root, 64});
        for (int i = 1; i < 3; ++i)
            event(0, {0x80, keys[i] + root, 64});
        event(0, {0x81, 36 + root, 64});
        event(20, {0xb0, 0x07, 100}); // to the next beat (480 ticks a beat)
    }
    event(0, {0xff, 0x2f, 0x00});
    std::string b = "MThd";
    auto be32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b += char((v >> shift) & 0xff);
    };
    be32(6);
    b += std::string("\0\0\0\1\1\xe0", 6); // format 0, one track, 480 ticks a beat
    b += "MTrk";
    be32(quint32(track.size()));
    b += track;
    std::ofstream out(path, std::ios::binary);
    out << b;
    return bool(out);
}

struct TStats {
    double Min = -1, Median = -1, Max = -1;
};

TStats Stats(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2,
            v.back()};
}

std::string Triple(const TStats& s, const char* format) {
    if (s.Median < 0)
        return "-";
    return Figure(s.Min, format) + "/" + Figure(s.Median, format) + "/" + Figure(s.Max, format);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--sleep-loop") == 0)
        return SleepLoop(argc > 2 ? std::atoi(argv[2]) : 1);
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return BareWindow();
    if (argc > 1 && std::strcmp(argv[1], "--sonello") == 0)
        return Sonello(argc > 2 ? argv[2] : nullptr);

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string program = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::string beforeBench = argc > 5 ? argv[4] : "";
    const std::string beforeProgram = argc > 5 ? argv[5] : "";
    char dirTemplate[] = "/tmp/bench_cpu_XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string dir = dirTemplate;
    // As long as a song (the position bar's button moves as often as it
    // does for one), and longer than the measurement.
    const int songSeconds = std::max(240, seconds + 2 * StartUpSeconds + 10);
    const std::string wav = dir + "/tone.wav";
    const std::string mp3 = dir + "/tone.mp3";
    const std::string midi = dir + "/song.mid";
    if (!WriteToneWave(wav, songSeconds) || !WriteSong(midi, songSeconds))
        return 1;
    const bool haveMp3 =
        std::system(("lame --quiet -b 192 '" + wav + "' '" + mp3 + "' 2>/dev/null").c_str()) == 0;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;

    enum {
        Floor,
        Floor10,
        Bare,
        Window,
        Program,
        Before,
        BeforeProgram,
        Qmmp,
        Audacious,
        GstPlay,
        Count
    };
    const char* names[Count] = {"1 ms sleep loop, no Qt",
                                "10 ms sleep loop, no Qt",
                                "Qt window, empty 1 ms timer",
                                "Sonello",
                                "Sonello (the program)",
                                "Sonello before",
                                "Sonello before (the program)",
                                "qmmp",
                                "audacious",
                                "gst-play-1.0"};
    enum { Idle, Wav, Mp3, Midi, Phases };
    const char* phaseNames[Phases] = {"idle", "WAV", "MP3", "MIDI"};
    const std::string files[Phases] = {"", wav, mp3, midi};
    auto subjects = [&](int phase) {
        const std::string& file = files[phase];
        const bool playing = !file.empty();
        std::vector<TSubject> s(Count);
        for (int i = 0; i < Count; ++i)
            s[i].Name = names[i];
        s[Floor].Args = {self, "--sleep-loop", "1"};
        s[Floor10].Args = {self, "--sleep-loop", "10"};
        s[Bare].Args = {self, "--bare-window"};
        s[Window].Args = {self, "--sonello"};
        if (!beforeBench.empty())
            s[Before].Args = {beforeBench, "--sonello"};
        if (playing) {
            s[Window].Args.push_back(file);
            if (!beforeBench.empty())
                s[Before].Args.push_back(file);
        }
        if (!playing && !program.empty())
            s[Program].Args = {program};
        if (!playing && !beforeProgram.empty())
            s[BeforeProgram].Args = {beforeProgram};
        // The other players each with a HOME of their own: their settings
        // are their defaults (audacious is given the sound font that the
        // player uses), and the user's are left alone. qmmp plays no MIDI.
        if (Installed("qmmp") && phase != Midi) {
            s[Qmmp].Args = {"qmmp"};
            if (playing)
                s[Qmmp].Args.push_back(file);
            s[Qmmp].Home = dir + "/qmmp";
        }
        if (Installed("audacious")) {
            s[Audacious].Args = {"audacious"};
            if (playing)
                s[Audacious].Args.push_back(file);
            s[Audacious].Home = dir + "/audacious";
        }
        if (playing && phase != Midi && Installed("gst-play-1.0"))
            s[GstPlay].Args = {"gst-play-1.0", "--no-interactive", "-q", file};
        for (const TSubject& x : s)
            if (!x.Home.empty())
                mkdir(x.Home.c_str(), 0700);
        return s;
    };
    {
        const std::string config = dir + "/audacious/.config/audacious";
        if (std::system(("mkdir -p '" + config + "'").c_str()) != 0)
            std::fprintf(stderr, "could not make %s\n", config.c_str());
        std::ofstream out(config + "/config");
        out << "[amidiplug]\nfsyn_soundfont_file=/usr/share/sounds/sf2/FluidR3_GM.sf2\n";
    }

    // cpu[phase][subject] over the rounds, and so on.
    std::vector<std::vector<std::vector<double>>> cpu(Phases,
                                                      std::vector<std::vector<double>>(Count)),
        wakes = cpu, rss = cpu;
    for (int round = 0; round < rounds; ++round) {
        for (int phase = 0; phase < Phases; ++phase) {
            if (phase == Mp3 && !haveMp3)
                continue;
            std::fprintf(stderr, "round %d of %d: %s\n", round + 1, rounds, phaseNames[phase]);
            std::vector<TSubject> s = subjects(phase);
            Measure(s, seconds);
            for (int i = 0; i < Count; ++i) {
                if (s[i].Args.empty())
                    continue;
                cpu[phase][i].push_back(s[i].Cpu());
                wakes[phase][i].push_back(s[i].WakeUps(seconds));
                rss[phase][i].push_back(s[i].RssMb());
            }
        }
    }
    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());

    std::printf(
        "Over %d s after %d s of start-up, all subjects of a phase at once; least/median/most "
        "of %d rounds\n",
        seconds, StartUpSeconds, rounds);
    for (int phase = 0; phase < Phases; ++phase) {
        std::printf("\n%s\n  %-30s %20s %20s %20s\n", phaseNames[phase], "", "CPU s", "wake-ups/s",
                    "RSS MB");
        for (int i = 0; i < Count; ++i) {
            if (cpu[phase][i].empty())
                continue;
            std::printf("  %-30s %20s %20s %20s\n", names[i],
                        Triple(Stats(cpu[phase][i]), "%.2f").c_str(),
                        Triple(Stats(wakes[phase][i]), "%.0f").c_str(),
                        Triple(Stats(rss[phase][i]), "%.1f").c_str());
        }
    }
    const double scale = 30.0 / seconds;
    auto median = [&](const std::vector<std::vector<std::vector<double>>>& v, int phase, int i) {
        return Stats(v[phase][i]).Median;
    };
    auto verdict = [](double value, double goal) {
        return value < 0 || goal < 0 ? "-" : value <= goal ? "met" : "missed";
    };
    const int idleSubject = program.empty() ? Window : Program;
    std::printf("\ngoals (medians, CPU per 30 s):\n");
    std::printf("  idle CPU %s, at most audacious's %s: %s\n",
                Figure(median(cpu, Idle, idleSubject) * scale, "%.2f").c_str(),
                Figure(median(cpu, Idle, Audacious) * scale, "%.2f").c_str(),
                verdict(median(cpu, Idle, idleSubject), median(cpu, Idle, Audacious)));
    std::printf("  idle wake-ups/s %s, at most 5: %s\n",
                Figure(median(wakes, Idle, idleSubject), "%.1f").c_str(),
                verdict(median(wakes, Idle, idleSubject), 5));
    for (int phase : {Wav, Mp3}) {
        const double a = median(cpu, phase, Audacious), q = median(cpu, phase, Qmmp);
        const double goal = a < 0 ? q : q < 0 ? a : std::min(a, q);
        std::printf("  %s CPU %s, at most 0.8 x audacious's %s and qmmp's %s: %s\n",
                    phaseNames[phase], Figure(median(cpu, phase, Window) * scale, "%.2f").c_str(),
                    Figure(a * scale, "%.2f").c_str(), Figure(q * scale, "%.2f").c_str(),
                    verdict(median(cpu, phase, Window), goal < 0 ? -1 : 0.8 * goal));
    }
    const double midiGoal = median(cpu, Midi, Audacious);
    std::printf("  MIDI CPU %s, at most 0.9 x audacious's %s: %s\n",
                Figure(median(cpu, Midi, Window) * scale, "%.2f").c_str(),
                Figure(midiGoal * scale, "%.2f").c_str(),
                verdict(median(cpu, Midi, Window), midiGoal < 0 ? -1 : 0.9 * midiGoal));
    std::printf(
        "  RSS idle %s MB (at most 45: %s), WAV %s MB (at most 55: %s), MIDI %s MB (at "
        "most 84: %s)\n",
        Figure(median(rss, Idle, idleSubject), "%.1f").c_str(),
        verdict(median(rss, Idle, idleSubject), 45),
        Figure(median(rss, Wav, Window), "%.1f").c_str(), verdict(median(rss, Wav, Window), 55),
        Figure(median(rss, Midi, Window), "%.1f").c_str(), verdict(median(rss, Midi, Window), 84));
    return 0;
}

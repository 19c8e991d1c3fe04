// Times ProbeMediaLength against GStreamer's discoverer on the same folders,
// in wall and CPU time (of the whole process, so the threads of both count):
// 1000 WAV and MP3 files, 1000 MIDI files with tempo changes, long MP3s
// without a Xing header whose bitrate changes, and damaged files. Then the
// cost of the player's Mode and Position while playing, against a position
// query on a whole playbin. Leaves behind, for the loader benchmark, a folder
// "mixed" of 10 000 small files of every kind with the long and damaged
// files among them.
//
// Usage: bench_engine_probe [folder]   (default: a temporary folder)

#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "Mp3File.h"
#include "PlaybackPipeline.h"

#include <gst/pbutils/gstdiscoverer.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A 16-bit PCM wave file.
QByteArray Wave(int rate, int channels, int frames) {
    Fixtures::TWave wave;
    wave.Rate = rate;
    wave.Channels = channels;
    wave.Frames = frames;
    return Fixtures::WaveBytes(wave);
}

// Four tracks: a tempo track with a change every 16 beats, three of notes.
QByteArray Song(int seed, int notesPerTrack = 256) {
    using Fixtures::TMidiEvent;
    QList<TMidiEvent> tempo;
    for (int i = 0; i < 16; ++i)
        tempo.append({quint32(i ? 480 * 16 : 0),
                      Fixtures::Tempo(0x070000 | quint32(0x10 + (seed + i) % 64) << 8)});
    tempo.append({0, Fixtures::EndOfTrack()});
    QList<QByteArray> tracks{Fixtures::Track(tempo)};
    for (int t = 0; t < 3; ++t) {
        QList<TMidiEvent> notes{{0, QByteArray(1, char(0xC0 + t)) + char((seed + t * 7) % 128)}};
        for (int n = 0; n < notesPerTrack; ++n) {
            const char key = char(48 + (n * 5 + t * 3 + seed) % 36);
            notes.append({quint32(n ? 120 : 0), QByteArray(1, char(0x90 + t)) + key + char(90)});
            notes.append({120, QByteArray(1, char(0x80 + t)) + key + char(0)});
        }
        notes.append({0, Fixtures::EndOfTrack()});
        tracks.append(Fixtures::Track(notes));
    }
    return Fixtures::Smf(1, 480, tracks);
}

QByteArray Noise(qsizetype n, quint32 seed) {
    QByteArray bytes(n, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return bytes;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TRun {
    double Seconds = 0;
    double Cpu = 0;
    QList<int> Lengths;
    QList<double> Each; // wall ms per file
};

TRun ProbeAll(const QStringList& files) {
    TRun run;
    QElapsedTimer timer, each;
    const double cpu = CpuSeconds();
    timer.start();
    for (const QString& f : files) {
        each.start();
        run.Lengths << ProbeMediaLength(QFile::encodeName(f));
        run.Each << each.nsecsElapsed() / 1e6;
    }
    run.Seconds = timer.nsecsElapsed() / 1e9;
    run.Cpu = CpuSeconds() - cpu;
    return run;
}

TRun DiscoverAll(const QStringList& files) {
    TRun run;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    QElapsedTimer timer, each;
    const double cpu = CpuSeconds();
    timer.start();
    for (const QString& f : files) {
        each.start();
        gchar* uri = gst_filename_to_uri(QFile::encodeName(f).constData(), nullptr);
        GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
        int ms = -1;
        if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK &&
            GST_CLOCK_TIME_IS_VALID(gst_discoverer_info_get_duration(info)))
            ms = int(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        run.Lengths << ms;
        run.Each << each.nsecsElapsed() / 1e6;
        if (info)
            gst_discoverer_info_unref(info);
        g_free(uri);
    }
    run.Seconds = timer.nsecsElapsed() / 1e9;
    run.Cpu = CpuSeconds() - cpu;
    g_object_unref(discoverer);
    return run;
}

double Longest(const QList<double>& values) {
    double m = 0;
    for (double v : values)
        m = qMax(m, v);
    return m;
}

void Report(const char* folder, const QStringList& files, const TRun& probe, const TRun& discover) {
    int failed = 0, known = 0, apart = 0;
    for (int i = 0; i < files.size(); ++i) {
        known += discover.Lengths[i] >= 0;
        if (probe.Lengths[i] < 0)
            ++failed;
        else if (discover.Lengths[i] >= 0 && qAbs(probe.Lengths[i] - discover.Lengths[i]) > 60) {
            if (apart++ < 3)
                std::printf("  %s: probe %d ms, discoverer %d ms\n", qPrintable(files[i]),
                            probe.Lengths[i], discover.Lengths[i]);
        }
    }
    const double n = files.size();
    std::printf("%-9s %5d files  probe: wall %7.3f s (%7.1f us/file, longest %6.1f ms), CPU "
                "%7.3f s\n",
                folder, int(n), probe.Seconds, probe.Seconds * 1e6 / n, Longest(probe.Each),
                probe.Cpu);
    if (known == 0 && failed < n) {
        std::printf("%-9s              discoverer: cannot measure these (%.3f s wall to fail "
                    "on all; no decoder for them here)\n",
                    "", discover.Seconds);
    } else {
        std::printf("%-9s              discoverer: wall %7.3f s (%7.1f us/file, longest %6.1f "
                    "ms), CPU %7.3f s; probe %.1fx faster in wall, %.1fx in CPU\n",
                    "", discover.Seconds, discover.Seconds * 1e6 / n, Longest(discover.Each),
                    discover.Cpu, discover.Seconds / probe.Seconds, discover.Cpu / probe.Cpu);
    }
    std::printf("%-9s              probe gave -1 for %d, the discoverer no length for %d; %d "
                "lengths more than 60 ms apart\n",
                "", failed, int(n) - known, apart);
}

// Long MP3s: the probe and the discoverer on each file, with what the probe
// had to do (walk or not), a second probe of the same file (as OpenFile's
// Open after its probe) and a probe that pumps: the longest time between two
// pumps is how long the window would wait.
void LongFiles(const QStringList& files) {
    std::printf("\nLong MP3s without a Xing header (bitrate changes):\n");
    GstDiscoverer* discoverer = gst_discoverer_new(60 * GST_SECOND, nullptr);
    for (const QString& f : files) {
        const QByteArray path = QFile::encodeName(f);
        const TMpegHead head = ReadMpegHead(TMediaFileReader(path));
        QElapsedTimer timer;
        double cpu = CpuSeconds();
        timer.start();
        const int length = ProbeMediaLength(path);
        const double probeMs = timer.nsecsElapsed() / 1e6, probeCpu = CpuSeconds() - cpu;
        timer.start();
        const int again = ProbeMediaLength(path);
        const double againMs = timer.nsecsElapsed() / 1e6;

        // Pumps as the loader does (here without events to process), on a
        // file changed since (a new modification time), so that it is
        // walked again.
        const QByteArray touch = "touch -d '+1 min' '" + path + "'";
        if (std::system(touch.constData()) != 0)
            std::printf("  (could not touch %s)\n", path.constData());
        QElapsedTimer sincePump;
        double longestGap = 0;
        int pumps = 0;
        timer.start();
        sincePump.start();
        const std::optional<int> pumped = ProbeMediaLength(path, [&] {
            longestGap = qMax(longestGap, sincePump.nsecsElapsed() / 1e6);
            sincePump.start();
            ++pumps;
            return true;
        });
        longestGap = qMax(longestGap, sincePump.nsecsElapsed() / 1e6);

        gchar* uri = gst_filename_to_uri(path.constData(), nullptr);
        cpu = CpuSeconds();
        timer.start();
        GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
        const double discoverMs = timer.nsecsElapsed() / 1e6, discoverCpu = CpuSeconds() - cpu;
        int discovered = -1;
        if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK)
            discovered = int(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        if (info)
            gst_discoverer_info_unref(info);
        g_free(uri);
        std::printf("  %s (%.0f MB): probe %d ms (%s) in %.0f ms wall, %.0f ms CPU; again %.1f ms; "
                    "pumped: same length %s, %d pumps, longest between two %.1f ms\n"
                    "      discoverer %d ms (%+.1f s) in %.0f ms wall, %.0f ms CPU\n",
                    qPrintable(QFileInfo(f).fileName()), QFileInfo(f).size() / 1e6, length,
                    head.NeedsWalk ? "frames walked" : "not walked", probeMs, probeCpu * 1000,
                    againMs, pumped && *pumped == length && again == length ? "yes" : "NO", pumps,
                    longestGap, discovered, (discovered - length) / 1000.0, discoverMs,
                    discoverCpu * 1000);
    }
    g_object_unref(discoverer);
}

void PollCost(const QString& wav) {
    TMediaPlayer player;
    player.AudioSink = "fakesink sync=true";
    player.FileName = QFile::encodeName(wav);
    player.Open();
    player.Play();
    constexpr int calls = 1000000;
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    for (int i = 0; i < calls; ++i)
        sum += player.Mode() + player.Position();
    const double perPair = timer.nsecsElapsed() / double(calls);

    // For comparison: a position query on a whole playbin.
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    gchar* uri = gst_filename_to_uri(QFile::encodeName(wav).constData(), nullptr);
    g_object_set(playbin, "uri", uri, "audio-sink", gst_element_factory_make("fakesink", nullptr),
                 nullptr);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
    constexpr int queries = 100000;
    timer.restart();
    for (int i = 0; i < queries; ++i) {
        gint64 pos = 0;
        gst_element_query_position(playbin, GST_FORMAT_TIME, &pos);
        sum += pos;
    }
    const double perQuery = timer.nsecsElapsed() / double(queries);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    std::printf("While playing: Mode() + Position() %.0f ns per pair; a position query on playbin "
                "%.0f ns (%d)\n",
                perPair, perQuery, int(sum & 1));
}

// Damaged files of every kind the list offers, small fixtures of the faults
// seen in the wild: noise, zeros, text, cut and padded MP3s, MIDI and wave
// files with nothing to play, and large non-audio files named .mp3 (sparse:
// holes read as zeros).
QStringList WriteDamaged(const QString& dir, const QByteArray& xingMp3, const QByteArray& mp3) {
    QStringList files;
    const auto add = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir + "/" + name;
        Write(path, bytes);
        files << path;
    };
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i);
        add("Rauschen " + n + ".mp3", Noise(20000 + 30000 * i, quint32(i)));
        add("Rauschen " + n + ".wav", Noise(20000 + 30000 * i, quint32(100 + i)));
        add("Rauschen " + n + ".mid", Noise(20000 + 30000 * i, quint32(200 + i)));
        add("Anfang " + n + ".mp3", xingMp3.left(500 + 100 * i));
        add("Angebrochen " + n + ".mp3", mp3.left(1000 + 200 * i) + Noise(30000, quint32(300 + i)));
        add("Leer " + n + ".mid", Fixtures::Smf(0, 480, {Fixtures::Track({{0, Fixtures::EndOfTrack()}})}));
        add("Ohne Daten " + n + ".wav", Wave(44100, 2, 1000).left(36));
        add("Text " + n + ".mp3", QByteArray("Kein Ton, nur Text.\n").repeated(100 * (i + 1)));
    }
    for (const qint64 mb : {20, 200}) {
        const QString path = dir + QStringLiteral("/Nullen %1 MB.mp3").arg(mb);
        Write(path, QByteArray());
        if (::truncate(QFile::encodeName(path).constData(), mb << 20) == 0)
            files << path;
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitGStreamer();
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString audioDir = root + "/audio", midiDir = root + "/midi", longDir = root + "/long",
                  damagedDir = root + "/damaged", mixedDir = root + "/mixed";
    for (const QString& d : {audioDir, midiDir, longDir, damagedDir, mixedDir})
        QDir().mkpath(d);

    std::printf("Writing the folders under %s ...\n", qPrintable(root));
    // Constant 128 kbit/s, constant 192 kbit/s behind an ID3v2 tag, a
    // variable bitrate with a Xing header, and one without.
    QList<Fixtures::TMp3> kinds(4);
    kinds[1].Bitrate = 192;
    kinds[1].Id3 = true;
    kinds[2].Bitrate = 0;
    kinds[2].Xing = true;
    kinds[3].Bitrate = 0;
    QList<QByteArray> mp3s;
    for (int k = 0; k < kinds.size(); ++k) {
        kinds[k].Ms = 10000;
        const QString path = root + QStringLiteral("/model%1.mp3").arg(k);
        if (!Fixtures::EncodeMp3(QFile::encodeName(path), kinds[k])) {
            std::printf("cannot encode MP3 (is gstreamer1.0-plugins-good installed?)\n");
            return 1;
        }
        mp3s << ReadAll(path);
    }
    QStringList audio, midi, longFiles;
    for (int i = 0; i < 500; ++i) {
        const QString wav = audioDir + QStringLiteral("/Titel %1.wav").arg(i, 3, 10, QChar('0'));
        Write(wav, Wave(44100, 2, 44100 + (i * 997) % (3 * 44100)));
        audio << wav;
        const QString mp3 = audioDir + QStringLiteral("/Lied %1.mp3").arg(i, 3, 10, QChar('0'));
        Write(mp3, mp3s[i % 3]);
        audio << mp3;
    }
    for (int i = 0; i < 1000; ++i) {
        const QString mid = midiDir + QStringLiteral("/Stück %1.mid").arg(i, 4, 10, QChar('0'));
        Write(mid, Song(i));
        midi << mid;
    }
    // Variable bitrate without a Xing header: 10 s of it repeated, so that
    // only a walk over every frame gives the length.
    for (const int minutes : {10, 60, 60}) {
        const QString path =
            longDir + QStringLiteral("/Hörbuch %1 min %2.mp3").arg(minutes).arg(longFiles.size());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        for (int s = 0; s < minutes * 6; ++s)
            f.write(mp3s[3]);
        longFiles << path;
    }
    const QStringList damaged = WriteDamaged(damagedDir, mp3s[2], mp3s[0]);

    // The loader's folder: 10 000 small files of every kind, with the long
    // and the damaged files linked in.
    const QByteArray smallWave = Wave(8000, 1, 8000);
    const QByteArray smallSong = Song(7, 16);
    for (int i = 0; i < 10000; ++i) {
        const QString base = mixedDir + QStringLiteral("/Stück %1").arg(i, 5, 10, QChar('0'));
        switch (i % 3) {
        case 0: Write(base + ".wav", smallWave); break;
        case 1: Write(base + ".mp3", mp3s[i % 4]); break;
        default: Write(base + ".mid", smallSong); break;
        }
    }
    for (const QString& f : longFiles + damaged)
        if (::link(QFile::encodeName(f).constData(),
                   QFile::encodeName(mixedDir + "/" + QFileInfo(f).fileName()).constData()) != 0)
            std::perror("link");

    const TRun audioProbe = ProbeAll(audio), audioDiscover = DiscoverAll(audio);
    const TRun midiProbe = ProbeAll(midi), midiDiscover = DiscoverAll(midi);
    const TRun damagedProbe = ProbeAll(damaged), damagedDiscover = DiscoverAll(damaged);
    std::printf("\n");
    Report("WAV + MP3", audio, audioProbe, audioDiscover);
    Report("MIDI", midi, midiProbe, midiDiscover);
    Report("damaged", damaged, damagedProbe, damagedDiscover);
    for (int i = 0; i < damaged.size(); ++i)
        if (damagedProbe.Each[i] > 3 || damagedProbe.Lengths[i] >= 0 || damagedDiscover.Lengths[i] >= 0)
            std::printf("  %-24s probe %8d ms in %5.1f ms; discoverer %8d ms in %5.1f ms\n",
                        qPrintable(QFileInfo(damaged[i]).fileName()), damagedProbe.Lengths[i],
                        damagedProbe.Each[i], damagedDiscover.Lengths[i], damagedDiscover.Each[i]);
    LongFiles(longFiles);
    std::printf("\n");
    PollCost(audio.first());
    return 0;
}

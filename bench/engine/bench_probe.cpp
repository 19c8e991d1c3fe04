// Times ProbeMediaLength against GStreamer's discoverer on the same folders:
// 1000 WAV and MP3 files, and 1000 MIDI files with tempo changes. Then the
// cost of the player's Mode and Position while playing, against a position
// query on a whole playbin.
//
// Usage: bench_engine_probe [folder]   (default: a temporary folder)

#include "MediaFixture.h"
#include "MediaLength.h"
#include "MediaPlayer.h"
#include "PlaybackPipeline.h"

#include <gst/pbutils/gstdiscoverer.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A 16-bit PCM wave file.
QByteArray Wave(int rate, int channels, int frames) {
    Fixtures::TWave wave;
    wave.Rate = rate;
    wave.Channels = channels;
    wave.Frames = frames;
    return Fixtures::WaveBytes(wave);
}

// Four tracks: a tempo track with a change every 16 beats, three of notes.
QByteArray Song(int seed) {
    using Fixtures::TMidiEvent;
    QList<TMidiEvent> tempo;
    for (int i = 0; i < 16; ++i)
        tempo.append({quint32(i ? 480 * 16 : 0),
                      Fixtures::Tempo(0x070000 | quint32(0x10 + (seed + i) % 64) << 8)});
    tempo.append({0, Fixtures::EndOfTrack()});
    QList<QByteArray> tracks{Fixtures::Track(tempo)};
    for (int t = 0; t < 3; ++t) {
        QList<TMidiEvent> notes{{0, QByteArray(1, char(0xC0 + t)) + char((seed + t * 7) % 128)}};
        for (int n = 0; n < 256; ++n) {
            const char key = char(48 + (n * 5 + t * 3 + seed) % 36);
            notes.append({quint32(n ? 120 : 0), QByteArray(1, char(0x90 + t)) + key + char(90)});
            notes.append({120, QByteArray(1, char(0x80 + t)) + key + char(0)});
        }
        notes.append({0, Fixtures::EndOfTrack()});
        tracks.append(Fixtures::Track(notes));
    }
    return Fixtures::Smf(1, 480, tracks);
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct TRun {
    double Seconds = 0;
    QList<int> Lengths;
};

TRun ProbeAll(const QStringList& files) {
    TRun run;
    QElapsedTimer timer;
    timer.start();
    for (const QString& f : files)
        run.Lengths << ProbeMediaLength(QFile::encodeName(f));
    run.Seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

TRun DiscoverAll(const QStringList& files) {
    TRun run;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (const QString& f : files) {
        gchar* uri = gst_filename_to_uri(QFile::encodeName(f).constData(), nullptr);
        GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
        int ms = -1;
        if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK)
            ms = int(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        run.Lengths << ms;
        if (info)
            gst_discoverer_info_unref(info);
        g_free(uri);
    }
    run.Seconds = timer.nsecsElapsed() / 1e9;
    g_object_unref(discoverer);
    return run;
}

void Report(const char* folder, const QStringList& files, const TRun& probe, const TRun& discover) {
    int failed = 0, apart = 0;
    for (int i = 0; i < files.size(); ++i) {
        if (probe.Lengths[i] < 0)
            ++failed;
        else if (discover.Lengths[i] >= 0 && qAbs(probe.Lengths[i] - discover.Lengths[i]) > 60) {
            if (apart++ < 5)
                std::printf("  %s: probe %d ms, discoverer %d ms\n", qPrintable(files[i]),
                            probe.Lengths[i], discover.Lengths[i]);
        }
    }
    std::printf("%-22s %5lld files  ProbeMediaLength %7.3f s (%6.1f us/file)  discoverer %7.3f s "
                "(%7.1f us/file)  "
                "%5.1fx faster\n",
                folder, qint64(files.size()), probe.Seconds, probe.Seconds * 1e6 / files.size(),
                discover.Seconds, discover.Seconds * 1e6 / files.size(),
                discover.Seconds / probe.Seconds);
    std::printf(
        "%-22s probe gave -1 for %d files; %d lengths more than 60 ms from the discoverer's\n", "",
        failed, apart);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitGStreamer();
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString audioDir = root + "/audio";
    const QString midiDir = root + "/midi";
    QDir().mkpath(audioDir);
    QDir().mkpath(midiDir);

    // 500 WAV files of 1 to 4 s and 500 MP3 files of 10 s in three kinds.
    std::printf("Writing the folders under %s ...\n", qPrintable(root));
    QStringList audio, midi;
    // Constant 128 kbit/s, constant 192 kbit/s behind an ID3v2 tag, and a
    // variable bitrate with a Xing header.
    QList<Fixtures::TMp3> kinds(3);
    kinds[1].Bitrate = 192;
    kinds[1].Id3 = true;
    kinds[2].Bitrate = 0;
    kinds[2].Xing = true;
    QList<QByteArray> mp3s;
    for (int k = 0; k < 3; ++k) {
        kinds[k].Ms = 10000;
        const QString path = root + QStringLiteral("/model%1.mp3").arg(k);
        if (!Fixtures::EncodeMp3(QFile::encodeName(path), kinds[k])) {
            std::printf("cannot encode MP3 (is gstreamer1.0-plugins-good installed?)\n");
            return 1;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        mp3s << f.readAll();
    }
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

    const TRun audioProbe = ProbeAll(audio);
    const TRun audioDiscover = DiscoverAll(audio);
    const TRun midiProbe = ProbeAll(midi);
    const TRun midiDiscover = DiscoverAll(midi);
    std::printf("\n");
    Report("WAV + MP3", audio, audioProbe, audioDiscover);
    Report("MIDI", midi, midiProbe, midiDiscover);
    int midiKnown = 0;
    for (int ms : midiDiscover.Lengths)
        midiKnown += ms >= 0;
    std::printf("%-22s (the discoverer knew the length of %d MIDI files)\n\n", "", midiKnown);
    PollCost(audio.first());
    return 0;
}

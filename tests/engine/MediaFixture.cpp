/*
 * Builds media files in memory or through encoders, plays them and measures what came out. The
 * byte builders nest: Chunk serves WaveBytes and CdaBytes, VarLen serves Track, and Smf joins
 * finished tracks; WriteFile puts such bytes on disk. For playback checks, RawCaptureSink
 * describes a sink, a player fills the capture file through it, and ReadRawSamples loads the
 * result for EverySampleOnce or Onsets. The order matters there: making the sink description
 * deletes the old capture, so it comes before playing, and reading comes after the player has
 * gone.
 */
#include "MediaFixture.h"

#include "MediaPlayer.h"
#include "MidiPreload.h"
#include "PlaybackPipeline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace Fixtures {

bool WriteFile(const QByteArray& path, const QByteArray& bytes) {
    // POSIX calls: QFile would re-encode a name that is not valid UTF-8.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write call has to take everything; a short write counts as failure and is not continued.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && ok;
}

// RIFF fields are little-endian and MIDI fields big-endian, whatever the host's order, hence the
// two pairs of helpers.
static QByteArray LE32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

static QByteArray LE16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

static QByteArray BE32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

static QByteArray BE16(quint16 v) {
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// The size field leaves out the pad byte: a 3-byte body is stored with size 3 but takes 4 + 4 + 3
// + 1 = 12 bytes. tag must have at least four characters.
QByteArray Chunk(const char* tag, const QByteArray& body) {
    QByteArray c = QByteArray(tag, 4) + LE32(quint32(body.size())) + body;
    if (body.size() & 1)
        c.append('\0');
    return c;
}

QByteArray WaveBytes(const TWave& w) {
    const int blockAlign = w.Channels * w.Bits / 8;
    QByteArray fmt = LE16(quint16(w.FormatTag)) + LE16(quint16(w.Channels)) +
                     LE32(quint32(w.Rate)) + LE32(quint32(w.Rate * blockAlign)) +
                     LE16(quint16(blockAlign)) + LE16(quint16(w.Bits));
    QByteArray data(w.Frames * blockAlign, '\0');
    for (qint64 i = 0; i < data.size(); ++i)
        data[i] = char((i * 7) & 0x3F);
    // Each stamp takes two bytes per frame, so the format must be 16-bit mono. Indexes above 32767
    // wrap to negative values, and EverySampleOnce wraps its expectation the same way.
    if (w.Stamped)
        for (qint64 i = 0; i < w.Frames; ++i)
            qToLittleEndian(qint16(i), data.data() + 2 * i);
    // The data chunk is put together without Chunk because its size field may differ from the
    // bytes that follow. No pad byte is added here.
    const quint32 sizeField =
        w.DataSizeField >= 0 ? quint32(w.DataSizeField) : quint32(data.size());
    const QByteArray body =
        "WAVE" + Chunk("fmt ", fmt) + w.BeforeData + "data" + LE32(sizeField) + data + w.AfterData;
    return "RIFF" + LE32(quint32(body.size())) + body;
}

bool WriteLongWave(const QByteArray& path, const TWave& format, qint64 ms) {
    TWave wave = format;
    // With no frames and no extra chunks, WaveBytes returns just the 44 header bytes.
    wave.Frames = 0;
    wave.BeforeData.clear();
    wave.AfterData.clear();
    // Dividing before multiplying by the frame size keeps whole frames: 1 ms at 44100 Hz in 16-bit
    // stereo is 44 frames, so 176 bytes.
    const qint64 size = qint64(wave.Rate) * ms / 1000 * (wave.Channels * wave.Bits / 8);
    // The 64 leaves room for the header bytes that the 32-bit RIFF size also counts.
    if (ms < 0 || size > 0xFFFFFFFFLL - 64)
        return false;
    wave.DataSizeField = size;
    QByteArray header = WaveBytes(wave);
    // WaveBytes computed the RIFF size at offset 4 without any samples, so it is replaced: 176400
    // data bytes give 44 - 8 + 176400 = 176436.
    qToLittleEndian(quint32(header.size() - 8 + size), header.data() + 4);
    return WriteFile(path, header) && ::truncate(path.constData(), header.size() + size) == 0;
}

// Seven bits per byte, highest group first, with the top bit set on all but the last byte. 480
// leaves 0x60 as the last byte and 3 above it, giving 83 60; zero gives a single 00.
QByteArray VarLen(quint32 value) {
    QByteArray out(1, char(value & 0x7F));
    while (value >>= 7)
        out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

QByteArray Note(quint8 key) {
    return QByteArray(1, char(0x90)) + char(key) + char(100);
}

QByteArray NoteOff(quint8 key) {
    return QByteArray(1, char(0x80)) + char(key) + char(64);
}

// Only the low 24 bits are kept: 500000 is 0x07A120 and ends up as 07 A1 20.
QByteArray Tempo(quint32 us) {
    return QByteArray("\xFF\x51\x03", 3) + char(us >> 16) + char(us >> 8) + char(us);
}

QByteArray EndOfTrack() {
    // The explicit length keeps the final zero byte, which would otherwise end the string.
    return QByteArray("\xFF\x2F\x00", 3);
}

// Nothing is added to the events, so the list itself must finish with EndOfTrack.
QByteArray Track(const QList<TMidiEvent>& events) {
    QByteArray body;
    for (const TMidiEvent& e : events)
        body += VarLen(e.Delta) + e.Bytes;
    return "MTrk" + BE32(quint32(body.size())) + body;
}

QByteArray Smf(int format, quint16 division, const QList<QByteArray>& tracks) {
    QByteArray out =
        "MThd" + BE32(6) + BE16(quint16(format)) + BE16(quint16(tracks.size())) + BE16(division);
    for (const QByteArray& t : tracks)
        out += t;
    return out;
}

// Takes over the caller's reference, so the pipeline must not be used afterwards. A timeout leaves
// msg null and counts as failure.
bool RunToEnd(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // An element has to be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

bool EncodeMp3(const QByteArray& path, const TMp3& mp3) {
    InitGStreamer();
    GstElementFactory* lame = gst_element_factory_find("lamemp3enc");
    if (!lame)
        return false;
    gst_object_unref(lame);
    // The length is made of 10 ms buffers: 500 ms at 44100 Hz is 50 buffers of 441 samples. Ms is
    // thus rounded down to a multiple of 10.
    const int samplesPerBuffer = mp3.Rate / 100; // 10 ms
    QByteArray encoder = mp3.Bitrate > 0 ? "lamemp3enc target=bitrate cbr=true bitrate=" +
                                               QByteArray::number(mp3.Bitrate)
                                         : QByteArray("lamemp3enc target=quality quality=4");
    QByteArray launch =
        "audiotestsrc wave=sine volume=0.3 num-buffers=" + QByteArray::number(mp3.Ms / 10) +
        " samplesperbuffer=" + QByteArray::number(samplesPerBuffer) +
        " ! audio/x-raw,format=S16LE,rate=" + QByteArray::number(mp3.Rate) +
        ",channels=" + QByteArray::number(mp3.Channels) + " ! " + encoder;
    if (mp3.Xing)
        launch += " ! xingmux";
    if (mp3.Id3)
        launch += " ! id3v2mux";
    launch += " ! filesink name=out";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    // The parser can return a pipeline and still set an error, so it is freed on this path too.
    g_clear_error(&error);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // Set as a property, the path needs no quoting in the launch text.
    g_object_set(out, "location", path.constData(), nullptr);
    gst_object_unref(out);
    return RunToEnd(pipeline);
}

int PlayerLength(const QByteArray& path) {
    LoadMidiSynth(); // as the program has it by the time a file is played
    TMediaPlayer player;
    player.AudioSink = "fakesink";
    player.FileName = path;
    try {
        player.Open();
        return player.Length();
    } catch (...) {
        return -1;
    }
}

QList<qint16> PlayedSamples(const QByteArray& path, const QByteArray& capture) {
    {
        // The inner scope destroys the player before the capture is read.
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, false);
        player.FileName = path;
        try {
            player.Open();
            player.Play();
        } catch (...) {
            return {};
        }
        QElapsedTimer timer;
        timer.start();
        // Reaching the 10 s limit is not reported; the caller then gets the samples captured so
        // far.
        while (player.Mode() == mpPlaying && timer.elapsed() < 10000)
            QThread::msleep(1);
    }
    return ReadRawSamples(capture);
}

bool Lame(const QStringList& options, const QByteArray& wav, const QByteArray& mp3) {
    QProcess lame;
    lame.start(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + options +
                                           QStringList{QFile::decodeName(wav), QFile::decodeName(mp3)});
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return lame.waitForFinished(30000) && lame.exitStatus() == QProcess::NormalExit &&
           lame.exitCode() == 0;
}

bool Sox(const QStringList& args, QByteArray* output) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), args);
    if (!sox.waitForFinished(30000) || sox.exitStatus() != QProcess::NormalExit ||
        sox.exitCode() != 0)
        return false;
    if (output)
        *output = sox.readAllStandardOutput();
    return true;
}

int SoxLengthMs(const QByteArray& path) {
    QByteArray seconds;
    if (!Sox({QStringLiteral("--i"), QStringLiteral("-D"), QFile::decodeName(path)}, &seconds))
        return -1;
    bool ok = false;
    const double s = seconds.trimmed().toDouble(&ok);
    // An output that is not a number also gives -1; 1.2346 gives 1235.
    return ok ? int(std::lround(s * 1000)) : -1;
}

bool LoadMidiSynth() {
    QString error;
    return MidiSynth(DeadlineIn(30000), &error) != nullptr;
}

QByteArray CdaBytes(int track, quint32 sectors) {
    const quint32 start = 150 + 1000 * quint32(track);
    // Splits a count of 75 per second into frame, second and minute bytes, in that order, then a
    // zero. Track 1 starts at 1150, which is 15 s and 25 frames: 25, 15, 0, 0.
    const auto msf = [](quint32 frames) {
        return QByteArray(1, char(frames % 75)) + char(frames / 75 % 60) + char(frames / 75 / 60) +
               '\0';
    };
    const QByteArray fmt = LE16(1) + LE16(quint16(track)) + LE32(0x12345678) + LE32(start) +
                           LE32(sectors) + msf(start) + msf(sectors);
    const QByteArray body = "CDDA" + Chunk("fmt ", fmt);
    return "RIFF" + LE32(quint32(body.size())) + body;
}

QByteArray RawCaptureSink(const QByteArray& path, bool realTime) {
    // As the sink appends, an earlier capture left here would come before the new samples.
    QFile::remove(QFile::decodeName(path));
    // The file sink prerolls like an audio sink: a state change to PAUSED
    // completes once the first buffer has reached it, so the streams are
    // linked before the player's next seek (one that flushes while the
    // decoder is still adding its pads can leave the pipeline without data).
    return QByteArray("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
                      "filesink append=true sync=") +
           (realTime ? "true" : "false") + " location=\"" + path + "\"";
}

QList<qint16> ReadRawSamples(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    QList<qint16> samples;
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray all = f.readAll();
    // An odd last byte is dropped. An empty list can mean a missing file as well as an empty one.
    samples.resize(all.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(all.constData() + 2 * i);
    return samples;
}

QString EverySampleOnce(const QByteArray& path, int count, int first) {
    const QList<qint16> played = ReadRawSamples(path);
    // Lost or repeated samples usually show up here as a wrong count; the loop then finds the
    // first one out of place. With count 22050 and first 1000, 21050 samples are expected,
    // starting at 1000.
    if (played.size() != count - first)
        return QStringLiteral("%1 samples, not %2").arg(played.size()).arg(count - first);
    for (int i = 0; i < played.size(); ++i)
        if (played[i] != qint16(first + i))
            return QStringLiteral("sample %1 holds %2").arg(first + i).arg(played[i]);
    return QString();
}

QList<double> Onsets(const QList<qint16>& samples, int rate) {
    int peak = 1;
    for (qint16 s : samples)
        peak = qMax(peak, std::abs(int(s)));
    // Two thresholds keep a wavering level from counting twice. With a peak of 16000, sound starts
    // at 3200 and silence lies below 320; values between neither start a sound nor count as
    // silence.
    const int loud = peak / 5;
    const int quiet = peak / 50;
    // 1323 samples at 44100 Hz.
    const qsizetype quietRun = rate * 30 / 1000;
    QList<double> onsets;
    qsizetype silent = 0;
    bool armed = true; // the start counts as after silence
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const int a = std::abs(int(samples[i]));
        if (a >= loud && armed) {
            onsets.append(1000.0 * double(i) / rate);
            armed = false;
        }
        // One sample at or above quiet restarts the count, so the brief zero crossings of a tone
        // do not pass for silence.
        silent = a < quiet ? silent + 1 : 0;
        if (silent >= quietRun)
            armed = true;
    }
    return onsets;
}

} // namespace Fixtures

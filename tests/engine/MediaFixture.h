#pragma once
// Small media files written by the tests themselves.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

typedef struct _GstElement GstElement;

namespace Fixtures {

// Writes bytes to path; false on failure.
bool WriteFile(const QByteArray& path, const QByteArray& bytes);

// A PCM (or float) WAVE file: fmt chunk, optional chunks around the data,
// frames of a quiet saw wave. dataSizeField overrides the size written in
// the data chunk header (-1: the real size).
struct TWave {
    int Rate = 44100;
    int Channels = 2;
    int Bits = 16;
    int FormatTag = 1;
    qint64 Frames = 22050;
    QByteArray BeforeData; // whole chunks between fmt and data
    QByteArray AfterData;  // bytes after the data
    qint64 DataSizeField = -1;
    bool Stamped = false; // 16-bit mono: every sample holds its own index
};
QByteArray WaveBytes(const TWave& wave);

// A WAVE file of ms of silence in wave's format (its Frames, sizes and
// sample values unused) of which only the header is written: the samples
// are a hole in the file, so minutes of sound take no room and no time.
// False when it cannot be written or would not fit a WAVE file.
bool WriteLongWave(const QByteArray& path, const TWave& wave, qint64 ms);

// A RIFF chunk with its pad byte.
QByteArray Chunk(const char* tag, const QByteArray& body);

// Standard MIDI File pieces.
QByteArray VarLen(quint32 value);
struct TMidiEvent {
    quint32 Delta;
    QByteArray Bytes;
};
QByteArray Note(quint8 key);            // 90 kk 64, on channel 1
QByteArray NoteOff(quint8 key);         // 80 kk 40
QByteArray Tempo(quint32 usPerQuarter); // FF 51 03 tt tt tt
QByteArray EndOfTrack();                // FF 2F 00
QByteArray Track(const QList<TMidiEvent>& events);
QByteArray Smf(int format, quint16 division, const QList<QByteArray>& tracks);

// An MP3 made with GStreamer's LAME encoder from a test tone. bitrate > 0:
// constant bitrate in kbit/s; 0: variable bitrate. False when the encoder is
// not installed.
struct TMp3 {
    int Rate = 44100;
    int Channels = 2;
    int Ms = 500;
    int Bitrate = 128;
    bool Xing = false; // a Xing header in front of the frames
    bool Id3 = false;  // an ID3v2 tag in front of everything
};
bool EncodeMp3(const QByteArray& path, const TMp3& mp3);

// Plays a GStreamer pipeline to its end (30 s at most) and frees it; false
// when it ended with an error or did not end.
bool RunToEnd(GstElement* pipeline);

// The length that a player playing to a fake sink reports for path, or -1
// when it does not open.
int PlayerLength(const QByteArray& path);

// Plays path with a player to its end, as fast as it decodes (10 s at most),
// into a raw capture at capture (see RawCaptureSink); what was played, or
// nothing when the file does not open.
QList<qint16> PlayedSamples(const QByteArray& path, const QByteArray& capture);

// Encodes the wave file wav with the lame program and options into mp3;
// false when lame fails or is missing.
bool Lame(const QStringList& options, const QByteArray& wav, const QByteArray& mp3);

// Runs the sox program with args; false when it fails or is missing. What
// it writes to its standard output goes to *output (when given).
bool Sox(const QStringList& args, QByteArray* output = nullptr);
// The length of the audio file at path as sox reads it (sox --i -D), in ms
// rounded; -1 when sox cannot read it.
int SoxLengthMs(const QByteArray& path);

// Loads the MIDI synthesiser as the program does at its start, and waits
// for it (30 s at most), so that a first MIDI Open on a loaded machine does
// not find it still loading; false when it does not load.
bool LoadMidiSynth();

// The 44-byte file of a CD track.
QByteArray CdaBytes(int track, quint32 sectors);

// An audio sink description that writes what is played to path as raw
// 16-bit mono samples at 44100 Hz, in real time or as fast as it comes. The
// file is appended to, so a flushing seek does not truncate it.
QByteArray RawCaptureSink(const QByteArray& path, bool realTime);
QList<qint16> ReadRawSamples(const QByteArray& path);
// Whether the capture at path holds the stamps of a stamped wave file from
// first to count - 1 once each, in order; what is wrong, or an empty text.
QString EverySampleOnce(const QByteArray& path, int count, int first = 0);
constexpr int CaptureRate = 44100;

// Times in ms at which sound starts after silence: the envelope rises above
// a fifth of the loudest sample after at least 30 ms below 1/50 of it.
QList<double> Onsets(const QList<qint16>& samples, int rate);

} // namespace Fixtures

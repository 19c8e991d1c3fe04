/*
 * Builds the list of test files and writes each in its own way: the song from MIDI events, a WAV
 * from its tone, an MP3 by encoding such a WAV. The Tone and Lame set in the list decide which way
 * WriteMixedFile takes.
 */
#include "MixedFolder.h"

#include "MediaFixture.h"

using namespace Fixtures;

namespace {

QByteArray MidiSong(int ms) {
    // 500 ms a quarter; an organ (program 17) holding A4 for ms.
    const quint32 ticks = quint32(ms) * 480 / 500;
    // The note's end carries the whole length as its delta: 2000 ms is 2000 * 480 / 500 = 1920
    // ticks.
    const QList<TMidiEvent> events = {
        {0, Tempo(500000)},
        {0, QByteArray("\xC0\x10", 2)},
        {0, Note(69)},
        {ticks, NoteOff(69)},
        {0, EndOfTrack()},
    };
    return Smf(0, 480, {Track(events)});
}

} // namespace

std::vector<TMixedFile> MixedFolder(int ms, int stepMs) {
    std::vector<TMixedFile> files = {
        {"a.wav", "WAV 44.1 kHz stereo 16-bit", {44100, 2, 16, 0, 300}, {}},
        {"b.wav", "WAV 16 kHz mono 16-bit", {16000, 1, 16, 0, 420}, {}},
        {"c.wav", "WAV 22.05 kHz mono 8-bit", {22050, 1, 8, 0, 560}, {}},
        {"d.wav", "WAV 48 kHz stereo 24-bit", {48000, 2, 24, 0, 700}, {}},
        {"e.wav", "WAV 96 kHz stereo 24-bit", {96000, 2, 24, 0, 850}, {}},
        {"f.mid", "MIDI", {0, 0, 0, 0, 0}, {}},
        {"g.wav", "WAV 44.1 kHz stereo float", {44100, 2, 32, 0, 1000}, {}},
        {"h.mp3", "MP3 48 kHz stereo CBR 192", {48000, 2, 16, 0, 1200},
         {QStringLiteral("-b"), QStringLiteral("192")}},
        {"i.mp3", "MP3 44.1 kHz stereo VBR", {44100, 2, 16, 0, 1450}, {QStringLiteral("-V2")}},
        {"j.wav", "WAV 44.1 kHz mono 16-bit", {44100, 1, 16, 0, 1750}, {}},
        {"k.wav", "WAV 96 kHz mono float", {96000, 1, 32, 0, 2100}, {}},
    };
    // Lengths are set here, the song's too: with ms 1000 and stepMs 250 the last file, i = 10,
    // gets 3500.
    for (size_t i = 0; i < files.size(); ++i)
        files[i].Tone.Ms = ms + int(i) * stepMs;
    return files;
}

bool WriteMixedFile(const TMixedFile& file, const QByteArray& path) {
    // Must come first: the song's Lame is empty too, so the next test would take it for a WAV.
    if (file.Tone.Hz == 0)
        return WriteFile(path, MidiSong(file.Tone.Ms));
    if (file.Lame.isEmpty())
        return WriteFile(path, ToneWaveBytes(file.Tone));
    return WriteFile(path + ".wav", ToneWaveBytes(file.Tone)) &&
           Lame(file.Lame, path + ".wav", path);
}

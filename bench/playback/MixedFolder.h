#pragma once
// A folder of mixed formats as a real one is: WAV at 16 to 96 kHz, mono and
// stereo, 8, 16 and 24-bit and float, MP3 CBR and VBR, and a MIDI song.
// Every file but the song holds a tone of its own, so that a recording of
// the output tells the files apart.

#include "ToneRuns.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

struct TMixedFile {
    const char* Name;
    const char* What;
    TToneWave Tone;   // Hz 0: the MIDI song, an organ holding A4
    QStringList Lame; // options of lame, for an MP3
};

// The files in the order they are played; file i lasts ms + i * stepMs.
std::vector<TMixedFile> MixedFolder(int ms, int stepMs = 0);
// Writes one of them to path (an MP3 by way of a WAV beside it). False when
// it cannot.
bool WriteMixedFile(const TMixedFile& file, const QByteArray& path);

#pragma once
// The pieces of bench/playback/run_gaps_window.sh, the gap benchmark that
// drives the program itself: its stamped files, a sound server and a session
// bus for it, and what the null sink heard while it played.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// min / median / max of values under a name; nothing when there are none.
void PrintSpread(const char* name, QList<double> values);

// A 16-bit mono 44.1 kHz WAVE file of `frames` samples, each carrying its own
// index counted from base (wrapping at 16 bits).
QByteArray StampedWave(int base, int frames);

// Writes the program's four files into dir: a, b and c of 2 s each, played
// in order, and d of 1 s, the one repeated. 0 on success.
int WriteProgramFiles(const QString& dir);

// Starts a sound server (SONELLO_TEST_SOUND_SERVER picks it) and a session
// bus below dir, prints the variables that reach them as shell assignments,
// and keeps them until SIGTERM, SIGINT or SIGHUP. 0 when they ran.
int ServeProgram(const QString& dir);

// Reads recordings of the null sink's monitor (raw 16-bit mono at 44.1 kHz)
// made while the program played the four files, and prints every track, every
// silence between two and the spread of each kind over all of them.
int AnalyseProgramRuns(const QStringList& recordings);

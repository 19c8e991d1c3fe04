#pragma once
// A MIDI song as a stream for the program's own source (FileSource.h): the
// synthesiser's raw audio in time format, seekable, as long as the song.

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <memory>

class TSourceStream;

// The caps of every such stream (a new reference).
GstCaps* MidiStreamCaps();

// Reads and re-times the song at path (or takes it from the player's plan,
// MidiHandOver.h) and takes the process's synthesiser,
// which must be loaded (MidiPreload.h: it is not waited for). The stream
// plays a feed of its own (TMidiSynth::NewFeed), which it takes again at a
// seek: a stream started or positioned earlier falls silent. nullptr with
// a reason in *error.
std::unique_ptr<TSourceStream> OpenMidiStream(const QByteArray& path, QString* error);

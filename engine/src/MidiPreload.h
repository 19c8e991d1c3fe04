#pragma once
// The General MIDI sound font takes a while to load (hundreds of ms, seconds
// on a busy machine) and holds tens of MB. It is loaded into the process's
// one synthesiser on a thread of its own once a MIDI file may be played (its
// folder is listed), not before. Every player that plays MIDI uses it;
// each song's source plays a feed of its own (TMidiSynth::NewFeed), and the
// one started or positioned last is the one that plays: the program has one
// player for sound, and a song that follows another starts once that one
// has been read to its end.

#include "PipelineWorker.h"

#include <QString>

#include <memory>

class TMidiSynth;

// Starts loading a synthesiser unless one is loaded or loading; returns at
// once.
void PreloadMidiSynth();

// The synthesiser, starting the load first if needed and waiting for it
// until deadline. nullptr when loading failed (the reason in *error; the
// next call tries again) or is not done by deadline (*error empty; it goes
// on loading, and a later call gets it).
std::shared_ptr<TMidiSynth> MidiSynth(TDeadline deadline, QString* error);

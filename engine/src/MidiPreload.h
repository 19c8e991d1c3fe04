#pragma once
// The General MIDI sound font takes a while to load (hundreds of ms, seconds
// on a busy machine). It is loaded into a synthesiser on a thread of its own
// ahead of time, and the first player that needs one takes it over.

#include "PipelineWorker.h"

#include <QString>

#include <memory>

class TMidiSynth;

// Starts loading a synthesiser unless one is loaded or loading; returns at
// once.
void PreloadMidiSynth();

// Takes the loaded synthesiser, starting the load first if needed and
// waiting for it until deadline. nullptr when it failed (the reason in
// *error) or is not ready by deadline (*error empty; it stays loading, and a
// later call takes it).
std::shared_ptr<TMidiSynth> TakeMidiSynth(TDeadline deadline, QString* error);

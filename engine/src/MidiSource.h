#pragma once
// Feeds the audio of a TMidiSynth into a GStreamer appsrc element, as a
// seekable raw-audio stream in time format.

#include <gst/gst.h>

#include <memory>

class TMidiSynth;

// Sets caps, format, duration and callbacks of appsrc, which holds synth
// until it is freed. The element plays a feed of its own from the song's
// start (see TMidiSynth::NewFeed): an element attached earlier falls silent.
void AttachMidiSynth(GstElement* appsrc, const std::shared_ptr<TMidiSynth>& synth);

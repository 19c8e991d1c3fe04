#pragma once
// Feeds the audio of a TMidiSynth into a GStreamer appsrc element, as a
// seekable raw-audio stream in time format.

#include <gst/gst.h>

class TMidiSynth;

// Sets caps, format, duration and callbacks of appsrc; synth must outlive
// the element's streaming.
void AttachMidiSynth(GstElement* appsrc, TMidiSynth* synth);

#pragma once
// The element a pipeline plays its audio into: the system's default output,
// in one format whatever the files are, or the elements a caller describes in
// gst-launch syntax.

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

// The format of the default output: the sound server's rate, stereo (mono
// for a mono sink), 32-bit float. Every file is converted to it on its way there, so a file of
// another format that follows in the same stream changes nothing at the
// output: no new format reaches the sound server, which would drop what it
// still holds of the file before.
struct TOutputFormat {
    int Rate = 0; // Hz
    int Channels = 0;
};
TOutputFormat DefaultOutputFormat();
// The caps of that format.
GstCaps* OutputCaps(const TOutputFormat& format);

// A new floating sink for description, or the default output when it is
// empty: then *defaultSink is the system's sink inside it, and the element
// returned converts to DefaultOutputFormat on the way there. nullptr with a
// reason in *error.
GstElement* MakeAudioSink(const QByteArray& description, GstElement** defaultSink,
                          QString* error);

// Holds the sound server's default sink at the latency of the default
// output, so that a new stream of it is heard at once (LatencyHold.h).
// Returns at once.
void HoldOutputLatency();

// Gives every audio sink that appears inside pipeline, now or later, the
// buffer and period sizes of the default output.
void SizeAudioSinks(GstElement* pipeline);

// Whether the default output fell back to its stand-in that discards the
// audio (it does so with only a warning when no sound server or card
// answers).
bool UsesStandInSink(GstElement* defaultSink);

// Why the sound server and the sound card cannot be opened, as their sinks
// say it.
QString WhyNoAudioOutput();

// Tells standard error, once per process, why there is no sound.
void ReportNoAudioOutput(const QString& reason);

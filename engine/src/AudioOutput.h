#pragma once
// The element a pipeline plays its audio into: the system's default output,
// with buffers large enough to ride out a busy machine, or the elements a
// caller describes in gst-launch syntax.

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

// A new floating sink for description, or the default output when it is
// empty (*isDefault set); nullptr with a reason in *error.
GstElement* MakeAudioSink(const QByteArray& description, bool* isDefault, QString* error);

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

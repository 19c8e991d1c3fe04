#pragma once
// The URIs of the program's own GStreamer sources (FileSource.h): a scheme
// per kind of source and the file's path, percent-encoded as in a file URI.
// A playbin takes them like any file's URI, also for the file that follows
// in the same stream.

#include <QByteArray>

enum class TSourceKind {
    None,
    Midi,       // a MIDI song rendered by the synthesiser
    WaveBlocks, // the ADPCM blocks of a wave file, timed by the file
    WaveBytes,  // a wave file's bytes streamed to the parser
};

// The scheme of kind, without "://" (nullptr for None).
const char* SourceScheme(TSourceKind kind);

// The URI for the file at path (an absolute path, bytes as the kernel takes
// them); empty for None, a relative path or a path holding a NUL.
QByteArray SourceUri(TSourceKind kind, const QByteArray& path);

// The kind and path of uri; None when it is none of ours, or malformed (a
// broken escape, a relative or empty path, a NUL). Only the characters that
// SourceUri leaves unescaped may stand unescaped.
TSourceKind ParseSourceUri(const QByteArray& uri, QByteArray* path);

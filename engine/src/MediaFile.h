#pragma once
// Reading the files the player is given: opening only regular files (a FIFO or
// a device never blocks or streams forever), positional reads, and telling the
// kinds apart by their first bytes. Opening and reading are calls into a file
// system that may not answer (FileSystemCall.h): one that does not answer in
// time fails as an unreadable file does.

#include <QByteArray>
#include <QString>

#include <memory>

struct stat;

class TMediaFileReader {
public:
    // Opens path (bytes as the kernel takes them) for reading. Anything but a
    // regular file is refused without blocking.
    explicit TMediaFileReader(const QByteArray& path);
    ~TMediaFileReader();
    TMediaFileReader(const TMediaFileReader&) = delete;
    TMediaFileReader& operator=(const TMediaFileReader&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // Why the file could not be opened; empty when it is open.
    const QString& Error() const { return FError; }
    qint64 Size() const { return FSize; }
    // The open descriptor, for libraries that read the file themselves.
    int Descriptor() const { return FFd; }

    // The open file's attributes; false when they cannot be had in time.
    bool Stat(struct stat* st) const;

    // Up to len bytes from offset; fewer at the end of the file, an empty
    // array on a read error.
    QByteArray ReadAt(qint64 offset, qint64 len) const;
    // The whole file, or an empty array when it is larger than maxSize.
    QByteArray ReadAll(qint64 maxSize) const;

    // A reader of its own on the same open file (the descriptor
    // duplicated), for work that may outlive this reader.
    std::shared_ptr<const TMediaFileReader> Duplicate() const;

private:
    TMediaFileReader() = default;

    QByteArray FPath;

    int FFd = -1;
    qint64 FSize = 0;
    QString FError;
};

enum class TMediaKind {
    Other,   // left to GStreamer's type detection (MP3 among others)
    Wave,    // RIFF WAVE
    Midi,    // Standard MIDI File, bare or in a RIFF RMID wrapper
    CdAudio, // RIFF CDDA: the small track file a CD shows on Windows
};

// The kind of a file from its first 12 bytes (or fewer for a short file).
TMediaKind DetectMediaKind(const QByteArray& head);

quint16 ReadLE16(const char* p);
quint32 ReadLE32(const char* p);
quint32 ReadBE32(const char* p);

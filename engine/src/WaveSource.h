#pragma once
// Wave files as streams for the program's own source (FileSource.h), where
// GStreamer's parser alone would not play them as their headers say.

#include <QByteArray>
#include <QString>

#include <memory>

class TSourceStream;

// The file's bytes, streamed to the parser (seekable by byte offsets)
// rather than read by it at random (see TWaveInfo::StreamOnly). The format
// chunk's block alignment of MPEG audio (TWaveInfo::BlockAlignAt) is
// streamed as 1: the parser hands on the data in whole blocks and drops a
// last one cut short, which for MPEG audio (whose frames need no blocks)
// holds whole frames. nullptr with a reason when the file does not open.
std::unique_ptr<TSourceStream> OpenWaveBytes(const QByteArray& path, QString* error);

// The ADPCM blocks of a wave file (TWaveInfo::BlockSamples), straight to the
// decoder, each stamped with the time of its first sample; a seek by time
// goes to the block that holds it: the times and seeks are the file's own,
// not the parser's byte-rate estimate. nullptr with a reason when the file
// does not open or holds no such blocks.
std::unique_ptr<TSourceStream> OpenWaveBlocks(const QByteArray& path, QString* error);

#include "Mp3File.h"

#include "MediaFile.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/tfilestream.h>
#include <taglib/xingheader.h>

#include <climits>
#include <unistd.h>

namespace {

using TagLib::MPEG::Header;

// How far the first frame may lie behind the ID3v2 tag; GStreamer's type
// detection looks for the frame sync only near the start of the stream.
constexpr long MaxLeadingJunk = 2048;

bool SameStream(const Header& a, const Header& b) {
    return b.isValid() && a.version() == b.version() && a.layer() == b.layer() &&
           a.sampleRate() == b.sampleRate();
}

int ClampMs(double ms) {
    return ms >= INT_MAX ? INT_MAX : int(ms + 0.5);
}

// Sums the samples of every frame from first on, resyncing over junk.
int WalkAllFrames(TagLib::MPEG::File& f, long first, const Header& firstHeader) {
    const long size = f.length();
    qint64 samples = 0;
    long offset = first;
    while (offset >= 0 && offset < size) {
        const Header h(&f, offset, false);
        if (!SameStream(firstHeader, h) || h.frameLength() <= 0) {
            offset = f.nextFrameOffset(offset + 1);
            continue;
        }
        samples += h.samplesPerFrame();
        offset += h.frameLength();
    }
    return ClampMs(double(samples) * 1000.0 / firstHeader.sampleRate());
}

} // namespace

int ReadMpegLength(const TMediaFileReader& file) {
    if (!file.IsOpen())
        return -1;
    const int fd = ::dup(file.Descriptor());
    if (fd < 0)
        return -1;
    TagLib::FileStream stream(fd, true); // owns and closes the duplicate
    if (!stream.isOpen()) {
        ::close(fd);
        return -1;
    }
    TagLib::MPEG::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                         TagLib::AudioProperties::Average);
    if (!f.isValid() || !f.audioProperties())
        return -1;

    const long tagEnd = f.hasID3v2Tag() ? long(f.ID3v2Tag()->header()->completeTagSize()) : 0;
    const long first = f.firstFrameOffset();
    if (first < tagEnd || first - tagEnd > MaxLeadingJunk)
        return -1;
    // Three frames in a row (the header check looks at the next sync too).
    const Header h1(&f, first, true);
    if (!h1.isValid() || h1.frameLength() <= 0 || h1.sampleRate() <= 0)
        return -1;
    const Header h2(&f, first + h1.frameLength(), true);
    if (!SameStream(h1, h2))
        return -1;

    const TagLib::MPEG::Properties* props = f.audioProperties();
    if (props->xingHeader())
        return props->lengthInMilliseconds();

    const long size = f.length();
    for (int quarter = 1; quarter <= 3; ++quarter) {
        const long probe = f.nextFrameOffset(first + (size - first) / 4 * quarter);
        if (probe < 0)
            continue;
        const Header h(&f, probe, true);
        if (SameStream(h1, h) && h.bitrate() != h1.bitrate())
            return WalkAllFrames(f, first, h1);
    }
    return props->lengthInMilliseconds();
}

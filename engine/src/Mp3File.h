#pragma once
// The playing length of an MPEG audio (MP3) file from its frame headers.

class TMediaFileReader;

// The length in ms, or -1 when the file does not start (after an ID3v2 tag)
// with a run of consistent MPEG audio frames. A Xing/Info or VBRI header
// gives the frame count; otherwise a file whose bitrate is the same at the
// start and at a few points inside is taken as constant bitrate (audio bytes
// and nominal bitrate), and any other file is measured by walking all frames.
int ReadMpegLength(const TMediaFileReader& file);

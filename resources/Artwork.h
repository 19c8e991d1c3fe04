#pragma once

// The program's pictures, drawn from the SVG files compiled into it. Every
// function renders on first use and hands out the cached result afterwards;
// all of them need a QGuiApplication and run on the user-interface thread.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

namespace Artwork {

// The picture of the splash and about windows: 432 x 213, opaque.
QPixmap SplashPicture();

// The folder tree's nine 16 x 16 icons, in index order: placeholder, computer,
// play queue, playlists, hard disk, floppy disk drive, CD drive, closed folder,
// open folder.
QList<QIcon> TreeIcons();

// The file list's twelve 16 x 16 icons, three per audio type (wave, MP3, MIDI,
// CD track): index 3 * type is the plain icon, the next one carries the red
// play mark, the one after it is crossed out.
QList<QIcon> SmallIcons();

// A button glyph at its exact pixel size, the colour of its lower-left pixel
// made transparent. Names: "Play", "Pause", "Stop", "Previous", "Next" (each
// two images side by side, normal and disabled), "ModeDefault", "ModeThis",
// "ModeRepeat", "ModeRepeatAll", "ModeRandom". An unknown name gives a null
// pixmap.
QPixmap Glyph(const QString& name);

// The application's window icon.
QIcon AppIcon();

} // namespace Artwork

#pragma once
// Contrast of colours as the web's accessibility guidelines measure it, and
// glyphs that stay visible on any face: a glyph whose body and outer pixels
// are too close to the face it is drawn on gets a one-pixel outline in
// white or black, whichever stands out more.

#include <QColor>
#include <QImage>

// Relative luminance, 0 (black) to 1 (white), of the colour's sRGB value.
double RelativeLuminance(const QColor& colour);

// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast to face of the glyph's outer pixels: its opaque pixels
// next to a transparent one or to the image's edge. 21 for an empty glyph.
double EdgeContrast(const QImage& glyph, const QColor& face);

// The contrast to face of the glyph's body: its most frequent opaque colour.
double BodyContrast(const QImage& glyph, const QColor& face);

// What readers of the screen need at least between a glyph and its face.
constexpr double LeastGlyphContrast = 3.0;

// The glyph as drawn on face: itself when its body or its whole edge stands
// out enough, otherwise one pixel larger on every side, with an outline
// around it.
// *outlined tells which (the caller then draws it one pixel further up and
// left).
QImage GlyphOnFace(const QImage& glyph, const QColor& face, bool* outlined);

// A colour for thin lines on background that stands out at least
// LeastGlyphContrast: colour itself when it does, else the first of its
// mixtures towards ink (in tenths) that does, else ink.
QColor LineColour(const QColor& colour, const QColor& background, const QColor& ink);

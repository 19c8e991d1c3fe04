/*
 * Turns colours into luminances and luminances into ratios, then uses the ratios to judge glyphs
 * and pick line colours. GlyphOnFace asks BodyContrast and EdgeContrast first and builds an
 * outlined copy only when both fall short of LeastGlyphContrast; LineColour applies the same limit
 * to bare colours. Nothing is kept between calls.
 */
#include "Contrast.h"

#include <QHash>
#include <QtMath>

namespace {

// Undoes the sRGB curve for one component from 0 to 1, so that RelativeLuminance adds up linear
// light: 0.5 gives about 0.214.
double Channel(double c) {
    return c <= 0.04045 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}

// A position outside the image counts as transparent, so callers can probe neighbours without
// range checks.
bool Opaque(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           qAlpha(image.pixel(x, y)) >= 128;
}

} // namespace

double RelativeLuminance(const QColor& colour) {
    return 0.2126 * Channel(colour.redF()) + 0.7152 * Channel(colour.greenF()) +
           0.0722 * Channel(colour.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

double EdgeContrast(const QImage& glyph, const QColor& face) {
    const QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    double least = 21;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!Opaque(image, x, y))
                continue;
            if (Opaque(image, x - 1, y) && Opaque(image, x + 1, y) && Opaque(image, x, y - 1) &&
                Opaque(image, x, y + 1))
                continue;
            least = qMin(least, ContrastRatio(QColor::fromRgb(image.pixel(x, y)), face));
        }
    return least;
}

double BodyContrast(const QImage& glyph, const QColor& face) {
    const QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    QRgb body = 0;
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!Opaque(image, x, y))
                continue;
            // Alpha is forced to full, so that pixels of one colour are counted together whatever
            // their alpha.
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            const int n = ++counts[c];
            if (n > most) {
                most = n;
                body = c;
            }
        }
    return most == 0 ? 21 : ContrastRatio(QColor::fromRgb(body), face);
}

QImage GlyphOnFace(const QImage& glyph, const QColor& face, bool* outlined) {
    *outlined = false;
    if (glyph.isNull() || BodyContrast(glyph, face) >= LeastGlyphContrast ||
        EdgeContrast(glyph, face) >= LeastGlyphContrast)
        return glyph;
    *outlined = true;
    const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
    // The two ratios multiply to 21, so the larger is at least about 4.58 and the outline clears
    // the limit of 3 on any face.
    const QRgb outline = ContrastRatio(Qt::white, face) >= ContrastRatio(Qt::black, face)
                             ? qRgb(255, 255, 255)
                             : qRgb(0, 0, 0);
    QImage result(source.width() + 2, source.height() + 2, QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            // The result is shifted by one against the source: source (0, 0) lands on (1, 1), and
            // 16 by 16 pixels become 18 by 18.
            if (Opaque(source, x - 1, y - 1)) {
                result.setPixel(x, y, source.pixel(x - 1, y - 1));
                continue;
            }
            bool next = false;
            // Diagonal neighbours count too, which closes the outline at corners.
            for (int dy = -1; dy <= 1 && !next; ++dy)
                for (int dx = -1; dx <= 1 && !next; ++dx)
                    next = Opaque(source, x - 1 + dx, y - 1 + dy);
            if (next)
                result.setPixel(x, y, outline);
        }
    return result;
}

QColor LineColour(const QColor& colour, const QColor& background, const QColor& ink) {
    // Step 0 tests the colour itself; if even step 10 misses the limit, ink is returned all the
    // same.
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double f = tenth / 10.0;
        const QColor mixed = QColor::fromRgbF(colour.redF() + (ink.redF() - colour.redF()) * f,
                                              colour.greenF() + (ink.greenF() - colour.greenF()) * f,
                                              colour.blueF() + (ink.blueF() - colour.blueF()) * f);
        if (ContrastRatio(mixed, background) >= LeastGlyphContrast)
            return mixed;
    }
    return ink;
}

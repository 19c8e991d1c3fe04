/*
 * Checks the pictures Artwork hands out by looking at their pixels, not by comparing them with
 * stored images. Icons and pixmaps are first turned into ARGB images by imageOf; the colour tests
 * and coverage then work on those. The checks ask for sizes, transparency, marks in the right
 * place and differences between icons, so a picture may be redrawn as long as it keeps these
 * traits. The tests share no state and can run in any order.
 */
#include "Artwork.h"

#include <QSet>
#include <QtTest>

namespace {

// Opaque and clearly red: (128, 0, 0) passes, while (200, 100, 0) fails because 200 is not more
// than twice 100.
bool isRed(QRgb c) {
    return qAlpha(c) == 255 && qRed(c) >= 128 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c);
}

// Exactly the middle grey. Alpha is not looked at, so callers rule out clear pixels themselves.
bool isGrey(QRgb c) {
    return qRed(c) == 128 && qGreen(c) == 128 && qBlue(c) == 128;
}

bool isWhite(QRgb c) {
    return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
}

// ARGB32 keeps the colours unmultiplied by alpha, so they can be read as they are. An icon may
// give a smaller picture than asked for, which is why the tests check the size.
QImage imageOf(const QIcon& icon, int size = 16) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Opaque and fully transparent pixels of a region; anything in between counts
// as neither.
struct Coverage {
    int opaque = 0;
    int clear = 0;
};

Coverage coverage(const QImage& image, QRect area = {}) {
    // A default QRect is null and stands for the whole image.
    if (area.isNull())
        area = image.rect();
    Coverage c;
    // bottom() and right() are the last row and column inside the rectangle, hence the <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // Each comparison adds 0 or 1; a pixel with alpha 128 adds to neither count.
            c.opaque += alpha == 255;
            c.clear += alpha == 0;
        }
    }
    return c;
}

// Wants count icons of 16 by 16, each with a shape and some clear background, and no two alike.
void checkIconList(const QList<QIcon>& icons, int count) {
    QCOMPARE(icons.size(), count);
    QSet<QByteArray> distinct;
    for (int i = 0; i < icons.size(); ++i) {
        const QImage image = imageOf(icons[i]);
        QCOMPARE(image.size(), QSize(16, 16));
        const Coverage c = coverage(image);
        QVERIFY2(c.opaque >= 20, qPrintable(QString("icon %1 is nearly empty").arg(i)));
        QVERIFY2(c.clear > 0, qPrintable(QString("icon %1 has no transparency").arg(i)));
        // A row of 16 pixels takes 64 bytes without padding, so equal pictures give equal bytes
        // and fall together in the set. One duplicate among 12 icons would leave 11.
        distinct.insert(
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    QCOMPARE(distinct.size(), count);
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void splashPictureIsOpaqueAndDrawn() {
        const QPixmap splash = Artwork::SplashPicture();
        QCOMPARE(splash.size(), QSize(432, 213));
        QVERIFY(!splash.hasAlpha());
        const QImage image = imageOf(splash);
        // A plain fill would give one colour and a simple drawing a few; more than 200 call for a
        // real picture.
        QSet<QRgb> colours;
        bool bright = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                colours.insert(c);
                bright = bright || (qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230);
            }
        }
        QVERIFY2(colours.size() > 200, "the picture looks flat or empty");
        QVERIFY2(bright, "no light lettering on the picture");
    }

    void treeIcons() { checkIconList(Artwork::TreeIcons(), 9); }

    // Four types with three variants each.
    void smallIcons() { checkIconList(Artwork::SmallIcons(), 12); }

    // The second and third icon of a type are the first with a mark over it.
    void smallIconVariants_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("wave") << 0;
        QTest::newRow("mp3") << 1;
        QTest::newRow("midi") << 2;
        QTest::newRow("cd track") << 3;
    }
    void smallIconVariants() {
        QFETCH(int, type);
        const QList<QIcon> icons = Artwork::SmallIcons();
        // The icons lie in groups of three: type 2 has its plain icon at 6, the playing one at 7
        // and the broken one at 8.
        const QImage plain = imageOf(icons[3 * type]);
        const QImage playing = imageOf(icons[3 * type + 1]);
        const QImage broken = imageOf(icons[3 * type + 2]);

        // The play mark sits in the top-left corner and leaves the rest alone.
        QVERIFY(!isRed(plain.pixel(1, 4)));
        QVERIFY(isRed(playing.pixel(1, 4)));
        // The mark may change only columns 0 to 7 of rows 0 to 10; everything outside has to match
        // the plain icon.
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (x >= 8 || y >= 11)
                    QCOMPARE(playing.pixel(x, y), plain.pixel(x, y));
            }
        }
        // The cross runs through the middle and both diagonals' ends.
        for (QPoint p : {QPoint(7, 7), QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
            QVERIFY2(isRed(broken.pixel(p)),
                     qPrintable(QString("no cross at %1,%2").arg(p.x()).arg(p.y())));
    }

    void glyphs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("images");
        // Two images lie side by side, normal on the left and disabled on the right, so 50 by 25
        // holds two of 25 by 25.
        QTest::newRow("Play") << "Play" << QSize(50, 25) << 2;
        QTest::newRow("Pause") << "Pause" << QSize(50, 25) << 2;
        QTest::newRow("Stop") << "Stop" << QSize(40, 20) << 2;
        QTest::newRow("Previous") << "Previous" << QSize(40, 20) << 2;
        QTest::newRow("Next") << "Next" << QSize(40, 20) << 2;
        QTest::newRow("ModeDefault") << "ModeDefault" << QSize(12, 12) << 1;
        QTest::newRow("ModeThis") << "ModeThis" << QSize(12, 12) << 1;
        QTest::newRow("ModeRepeat") << "ModeRepeat" << QSize(11, 11) << 1;
        QTest::newRow("ModeRepeatAll") << "ModeRepeatAll" << QSize(11, 11) << 1;
        QTest::newRow("ModeRandom") << "ModeRandom" << QSize(11, 11) << 1;
    }
    void glyphs() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, images);
        const QPixmap pixmap = Artwork::Glyph(name);
        QCOMPARE(pixmap.size(), size);
        QVERIFY(pixmap.hasAlpha());
        const QImage image = imageOf(pixmap);
        // The bottom-left pixel belongs to the background in every glyph.
        QCOMPARE(qAlpha(image.pixel(0, size.height() - 1)), 0);

        // Keyed glyphs have no half-transparent pixels, and no teal survives.
        const Coverage all = coverage(image);
        // The sum reaches the full area, 1250 for a 50 by 25 glyph, only if no pixel has an alpha
        // in between.
        QCOMPARE(all.opaque + all.clear, size.width() * size.height());
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                QVERIFY(image.pixel(x, y) != qRgb(0, 128, 128));
        }

        const int width = size.width() / images;
        const QRect normal(0, 0, width, size.height());
        QVERIFY2(coverage(image, normal).opaque >= 10, "the shape is missing");
        QVERIFY2(coverage(image, normal).clear >= 10, "the background is not transparent");

        if (images == 1) {
            // Navy, with grey at the edges.
            bool navy = false;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    if (qAlpha(c) == 0)
                        continue;
                    // One navy pixel is enough here; the next check keeps every other colour out.
                    navy = navy || c == qRgb(0, 0, 128);
                    QVERIFY(c == qRgb(0, 0, 128) || isGrey(c));
                }
            }
            QVERIFY(navy);
            // A single image has no disabled half to compare with.
            return;
        }

        // The disabled image: the normal shape in grey, its white highlight
        // one pixel down and to the right peeking out where the shape ends.
        bool coloured = false;
        bool white = false;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb shape = image.pixel(x, y);
                // The same spot in the right half: with a width of 25, x = 3 is compared with
                // column 28.
                const QRgb look = image.pixel(width + x, y);
                if (qAlpha(shape) != 0)
                    coloured =
                        coloured || qRed(shape) != qGreen(shape) || qGreen(shape) != qBlue(shape);
                // Holds both ways: each pixel of the shape must be grey in the disabled image, and
                // no grey may appear outside the shape.
                QCOMPARE(qAlpha(shape) != 0, qAlpha(look) != 0 && isGrey(look));
                if (qAlpha(look) != 0 && !isGrey(look)) {
                    QVERIFY(isWhite(look));
                    // The bounds come first, so that the pixel up and to the left is never read
                    // outside the image. That pixel has to be part of the shape that casts the
                    // highlight.
                    QVERIFY(x > 0 && y > 0 && qAlpha(image.pixel(x - 1, y - 1)) != 0);
                    white = true;
                }
            }
        }
        QVERIFY2(coloured, "the normal image has no colour");
        QVERIFY2(white, "the disabled image has no highlight");
    }

    // Names must match exactly: "play" finds nothing although "Play" exists.
    void unknownGlyphIsNull() {
        QVERIFY(Artwork::Glyph("Record").isNull());
        QVERIFY(Artwork::Glyph("play").isNull());
    }

    void appIconAtSeveralSizes() {
        const QIcon icon = Artwork::AppIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 256}) {
            const QImage image = imageOf(icon, size);
            QCOMPARE(image.size(), QSize(size, size));
            const Coverage c = coverage(image);
            // More than a third of the area: at size 16 that is over 85 of 256 pixels.
            QVERIFY(c.opaque > size * size / 3);
            QVERIFY(c.clear > 0);
        }
    }

    // A picture drawn anew would get a new cache key, so equal keys mean that both calls share one
    // picture. This keeps repeated calls cheap.
    void repeatedCallsHandOutTheSamePictures() {
        QCOMPARE(Artwork::SplashPicture().cacheKey(), Artwork::SplashPicture().cacheKey());
        QCOMPARE(Artwork::Glyph("Next").cacheKey(), Artwork::Glyph("Next").cacheKey());
        QCOMPARE(Artwork::TreeIcons()[7].cacheKey(), Artwork::TreeIcons()[7].cacheKey());
        QCOMPARE(Artwork::SmallIcons()[4].cacheKey(), Artwork::SmallIcons()[4].cacheKey());
    }
};

// Creates the application object before the tests run; QPixmap cannot be used without one.
QTEST_MAIN(TestArtwork)
#include "test_artwork.moc"

// The PNG icons the build renders for the desktop's icon theme show what the
// window shows as its own icon, at every installed size.

#include "Artwork.h"

#include <QtTest>

// Checks, size by size, that the PNG under SONELLO_ICON_DIR holds pixel for pixel what
// Artwork::AppIcon() gives at that size. Qt Test calls the _data function first and then the test
// once per row, so a bad file fails under its own row name, such as 48x48.
class TestThemeIcons : public QObject {
    Q_OBJECT

private slots:
    void themeIconsAreTheWindowIcon_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void themeIconsAreTheWindowIcon() {
        QFETCH(int, size);
        const QString file = QStringLiteral(SONELLO_ICON_DIR "/%1x%1/org.sonello.Sonello.png").arg(size);
        QImage png;
        QVERIFY2(png.load(file, "PNG"), qPrintable(file + " is no PNG file"));
        QCOMPARE(png.size(), QSize(size, size));
        // Asked before convertTo() below: ARGB32 has an alpha channel by definition, so afterwards
        // this would pass for an opaque file too.
        QVERIFY2(png.hasAlphaChannel(), "the icon has no transparent background");

        const QImage window = Artwork::AppIcon()
                                  .pixmap(size, size)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        // QIcon may hand out a pixmap of another size than asked for, and the loops below index
        // both images by size.
        QCOMPARE(window.size(), QSize(size, size));
        png.convertTo(QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (png.pixel(x, y) != window.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, the window's is %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(png.pixel(x, y), 8, 16, QChar('0'))
                                         .arg(window.pixel(x, y), 8, 16, QChar('0'))));
    }
};

QTEST_MAIN(TestThemeIcons)
#include "test_themeicons.moc"

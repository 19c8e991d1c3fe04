#include "Artwork.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must not stand inside a namespace. Calling it also keeps the
// linker from dropping the compiled resources out of the static library.
static void initArtworkResources() {
    Q_INIT_RESOURCE(artwork);
}

namespace {

// Everything rendered so far. It lives as a child of the application object,
// so the pixmaps go away with the application, not after it.
struct Cache : QObject {
    QPixmap splash;
    QList<QIcon> tree;
    QList<QIcon> small;
    QHash<QString, QPixmap> glyphs;
    QIcon app;
};

Cache& cache() {
    static QPointer<Cache> instance;
    if (!instance) {
        initArtworkResources();
        instance = new Cache;
        instance->setParent(QCoreApplication::instance());
    }
    return *instance;
}

QString path(const QString& file) {
    return QStringLiteral(":/artwork/") + file;
}

// Paints an SVG over the whole of the image.
void paint(QImage& image, const QString& file) {
    QSvgRenderer renderer(path(file));
    if (!renderer.isValid())
        return;
    QPainter painter(&image);
    renderer.render(&painter);
}

// Renders an SVG at the given size, or at its own size when none is given,
// onto a transparent background.
QImage render(const QString& file, QSize size = {}) {
    if (!size.isValid())
        size = QSvgRenderer(path(file)).defaultSize();
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    paint(image, file);
    return image;
}

QIcon iconOf(const QImage& image) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

struct GlyphFile {
    const char* name;
    const char* file;
};

constexpr GlyphFile glyphFiles[] = {
    {"Play", "glyphs/play.svg"},
    {"Pause", "glyphs/pause.svg"},
    {"Stop", "glyphs/stop.svg"},
    {"Previous", "glyphs/previous.svg"},
    {"Next", "glyphs/next.svg"},
    {"ModeDefault", "glyphs/mode-default.svg"},
    {"ModeThis", "glyphs/mode-this.svg"},
    {"ModeRepeat", "glyphs/mode-repeat.svg"},
    {"ModeRepeatAll", "glyphs/mode-repeatall.svg"},
    {"ModeRandom", "glyphs/mode-random.svg"},
};

// The glyphs are drawn on a solid key colour; the lower-left pixel tells which.
QPixmap keyedGlyph(const QString& file) {
    QImage image = render(file).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

namespace Artwork {

QPixmap SplashPicture() {
    Cache& c = cache();
    if (c.splash.isNull()) {
        // Opaque, like the 24-bit picture it stands for.
        QImage image(432, 213, QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        image.fill(Qt::black);
        paint(image, QStringLiteral("splash.svg"));
        c.splash = QPixmap::fromImage(image);
    }
    return c.splash;
}

QList<QIcon> TreeIcons() {
    Cache& c = cache();
    if (c.tree.isEmpty()) {
        static const char* const files[] = {
            "tree/placeholder.svg", "tree/computer.svg", "tree/queue.svg",
            "tree/playlists.svg",   "tree/harddisk.svg", "tree/floppy.svg",
            "tree/cdrom.svg",       "tree/folder.svg",   "tree/folder-open.svg",
        };
        for (const char* file : files)
            c.tree.append(iconOf(render(QLatin1String(file), QSize(16, 16))));
    }
    return c.tree;
}

QList<QIcon> SmallIcons() {
    Cache& c = cache();
    if (c.small.isEmpty()) {
        // One picture per audio type; the playing and the unplayable look are
        // the same picture with a mark painted over it.
        static const char* const files[] = {
            "list/wave.svg",
            "list/mp3.svg",
            "list/midi.svg",
            "list/cdtrack.svg",
        };
        for (const char* file : files) {
            const QImage plain = render(QLatin1String(file), QSize(16, 16));
            QImage playing = plain;
            paint(playing, QStringLiteral("list/playing.svg"));
            QImage broken = plain;
            paint(broken, QStringLiteral("list/broken.svg"));
            c.small << iconOf(plain) << iconOf(playing) << iconOf(broken);
        }
    }
    return c.small;
}

QPixmap Glyph(const QString& name) {
    Cache& c = cache();
    if (auto it = c.glyphs.constFind(name); it != c.glyphs.constEnd())
        return *it;
    for (const GlyphFile& g : glyphFiles) {
        if (name == QLatin1String(g.name)) {
            QPixmap pixmap = keyedGlyph(QLatin1String(g.file));
            c.glyphs.insert(name, pixmap);
            return pixmap;
        }
    }
    return {};
}

QIcon AppIcon() {
    Cache& c = cache();
    if (c.app.isNull()) {
        // The smallest size has a picture of its own, drawn on the pixel grid;
        // the others come from the scalable one.
        c.app.addPixmap(QPixmap::fromImage(render(QStringLiteral("sonello-16.svg"), {16, 16})));
        for (int size : {24, 32, 48, 64, 128, 256})
            c.app.addPixmap(
                QPixmap::fromImage(render(QStringLiteral("sonello.svg"), {size, size})));
    }
    return c.app;
}

} // namespace Artwork

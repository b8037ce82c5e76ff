// Renders the application icon into the fixed sizes of the desktop's icon theme, at build time:
//     talvian-render-icon ICON.svg THEME_FOLDER SIZE…
// writes THEME_FOLDER/<size>x<size>/apps/talvian.png for each size. The same drawing as the
// window's own icon (Studio::applicationIcon): Qt's SVG renderer, antialiased, transparent
// around the rounded square.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg THEME_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    // No screen is needed to draw into an image; the offscreen platform spares the build one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    for (int index = 3; index < argc; ++index) {
        const int side = std::atoi(argv[index]);
        if (side <= 0) {
            std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[index]);
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, side, side));
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        const QString file = theme.filePath(folder + QStringLiteral("/talvian.png"));
        if (!theme.mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}

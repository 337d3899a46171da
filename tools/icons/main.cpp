// Writes the program's icon as PNG files for the hicolor icon theme:
//   vellumark-icons ICON.ico OUTDIR SIZE...
// For each SIZE, OUTDIR/SIZExSIZE/apps/vellumark.png is the image of that
// size from the icon file, or its largest image scaled down when it has none.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vellumark-icons ICON.ico OUTDIR SIZE...\n");
        return 2;
    }
    QList<QImage> images;
    QImageReader reader(args[1]);
    do {
        const QImage image = reader.read();
        if (!image.isNull())
            images << image;
    } while (reader.jumpToNextImage());
    if (images.isEmpty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    QImage largest = images.first();
    for (const QImage &image : images) {
        if (image.width() > largest.width())
            largest = image;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        QImage out;
        for (const QImage &image : images) {
            if (image.width() == size && image.height() == size)
                out = image;
        }
        if (out.isNull())
            out = largest.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (!QDir().mkpath(dir) || !out.save(dir + QStringLiteral("/vellumark.png"), "PNG")) {
            std::fprintf(stderr, "cannot write %s/vellumark.png\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

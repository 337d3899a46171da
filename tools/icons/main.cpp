// Writes the program's icon in the forms that desktops want it:
//   vellumark-icons ICON.ico OUTDIR SIZE...
//     for each SIZE, OUTDIR/SIZExSIZE/apps/vellumark.png (the hicolor icon
//     theme of Linux desktops);
//   vellumark-icons --icns ICON.ico [LARGER.png...] OUT.icns
//     a macOS icon file with the sizes that the icon file and the larger
//     images hold, as PNG (a Windows icon stops at 256 pixels; the Finder
//     wants 512 and 1024 too, drawn as such: tools/make_icns.sh).
// Each size is the image of that size among them, or the largest image
// scaled down when there is none.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

QList<QImage> read_icon(const QString &path)
{
    QList<QImage> images;
    QImageReader reader(path);
    do {
        const QImage image = reader.read();
        if (!image.isNull())
            images << image;
    } while (reader.jumpToNextImage());
    if (images.isEmpty())
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(reader.errorString()));
    return images;
}

QImage image_of_size(const QList<QImage> &images, int size)
{
    QImage largest = images.first();
    for (const QImage &image : images) {
        if (image.width() == size && image.height() == size)
            return image;
        if (image.width() > largest.width())
            largest = image;
    }
    return largest.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An .icns file: "icns" and the file's length, then one element per image,
// each its four-letter type, its length (with these eight bytes) and PNG
// data. Only sizes up to the icon file's largest are written: scaled up,
// they would be blurred.
int write_icns(const QList<QImage> &images, const QString &out_path)
{
    struct Element {
        const char *type;
        int pixels;
    };
    // Types by their pixels; the @2x ones are read for Retina screens.
    static const Element elements[] = {
        {"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"icp6", 64}, {"ic12", 64},
        {"ic07", 128}, {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512}, {"ic10", 1024},
    };
    int largest = 0;
    for (const QImage &image : images)
        largest = std::max(largest, image.width());
    QByteArray body;
    for (const Element &e : elements) {
        if (e.pixels > largest)
            continue;
        const QByteArray data = png(image_of_size(images, e.pixels));
        body += QByteArray(e.type, 4);
        char length[4];
        qToBigEndian<quint32>(quint32(data.size() + 8), length);
        body += QByteArray(length, 4);
        body += data;
    }
    QByteArray file("icns", 4);
    char length[4];
    qToBigEndian<quint32>(quint32(body.size() + 8), length);
    file += QByteArray(length, 4);
    file += body;
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out_path));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--icns")) {
        QList<QImage> images;
        for (qsizetype i = 2; i + 1 < args.size(); ++i) {
            const QList<QImage> read = read_icon(args[i]);
            if (read.isEmpty())
                return 1;
            images << read;
        }
        return write_icns(images, args.last());
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vellumark-icons ICON.ico OUTDIR SIZE...\n"
                             "       vellumark-icons --icns ICON.ico [LARGER.png...] OUT.icns\n");
        return 2;
    }
    const QList<QImage> images = read_icon(args[1]);
    if (images.isEmpty())
        return 1;
    for (qsizetype i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const QImage out = image_of_size(images, size);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (!QDir().mkpath(dir) || !out.save(dir + QStringLiteral("/vellumark.png"), "PNG")) {
            std::fprintf(stderr, "cannot write %s/vellumark.png\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

// The codecs of common/qt_pictures.h, on Qt Gui's image readers and writers.
// Linked into the window (they register themselves), or built as the module
// that the command line loads when a book needs them.
#include "common/qt_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QIODevice>
#include <QSaveFile>

#include <cmath>

namespace {

const int THUMB_WIDTH = 170;
const int THUMB_HEIGHT = 255;
const int THUMB_QUALITY = 90;

QSize picture_size(QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

bool decode_picture(QIODevice *device, const QtPictureRows &rows, QString *error)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return false;
    }
    if (image.isGrayscale() && !image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_Grayscale8);
    } else {
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32);
        // Alpha is dropped: the colours stored beneath stay.
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    rows(image.width(), image.height(), image.format() == QImage::Format_Grayscale8, image.constBits(),
         image.bytesPerLine());
    return true;
}

// The size that fits `size` within the thumbnail bounds with its aspect
// ratio; a picture that already fits keeps its size.
QSize fitted_size(const QSize &size)
{
    const qint64 w = size.width();
    const qint64 h = size.height();
    if (w <= THUMB_WIDTH && h <= THUMB_HEIGHT)
        return size;
    if (w * THUMB_HEIGHT >= h * THUMB_WIDTH) {
        const int th = static_cast<int>(std::lround(static_cast<double>(h) * THUMB_WIDTH / static_cast<double>(w)));
        return QSize(THUMB_WIDTH, qMax(1, th));
    }
    const int tw = static_cast<int>(std::lround(static_cast<double>(w) * THUMB_HEIGHT / static_cast<double>(h)));
    return QSize(qMax(1, tw), THUMB_HEIGHT);
}

bool has_alpha(QImage::Format format)
{
    return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
}

// RGB copy of `image` with the alpha channel dropped: every pixel keeps its
// stored colour, nothing is blended onto a background.
QImage drop_alpha(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // Non-premultiplied, so fully transparent pixels keep their colours.
    QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(rgb.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            line[x] |= 0xff000000u;
    }
    rgb.reinterpretAsFormat(QImage::Format_RGB32);
    return rgb;
}

// The thumbnail of `value`, or a null picture with `error` set.
QImage read_thumbnail(const QByteArray &value, QString *error)
{
    QBuffer buffer;
    buffer.setData(value);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const bool alpha = !size.isValid() || reader.imageFormat() == QImage::Format_Invalid || has_alpha(reader.imageFormat());
    QSize target;
    if (!alpha && size.isValid()) {
        // The decoder may shrink while decoding (JPEG's DCT scaling), so a
        // large cover is never decoded at full size.
        target = fitted_size(size);
        if (target != size)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return image;
    }
    // A picture with alpha is flattened before it is scaled: smooth scaling
    // works premultiplied and would darken transparent areas.
    image = drop_alpha(image);
    if (!target.isValid())
        target = fitted_size(image.size());
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

bool write_thumbnail(const QByteArray &value, const QString &dstpath, QString *error)
{
    const QImage image = read_thumbnail(value, error);
    if (image.isNull())
        return false;
    QSaveFile file(dstpath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = "Cannot write " + dstpath + ": " + file.errorString();
        return false;
    }
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(THUMB_QUALITY);
    if (!writer.write(image)) {
        *error = "Cannot write " + dstpath + ": " + writer.errorString();
        return false;
    }
    if (!file.commit()) {
        *error = "Cannot write " + dstpath + ": " + file.errorString();
        return false;
    }
    return true;
}

const QtPictureCodecs codecs{picture_size, decode_picture, write_thumbnail};

}  // namespace

#ifdef VM_QT_PICTURES_AS_MODULE
extern "C" Q_DECL_EXPORT const QtPictureCodecs *vellumark_qt_picture_codecs()
{
    return &codecs;
}
#else
namespace {
const bool registered = (register_qt_picture_codecs(&codecs), true);
}  // namespace
#endif

#include "common/common.h"

#include "common/log.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QSize>

#include <cmath>
#include <stdexcept>

namespace {

const int THUMB_WIDTH = 170;
const int THUMB_HEIGHT = 255;
const int THUMB_QUALITY = 90;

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

QImage read_thumbnail(const QByteArray &value)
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
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    // A picture with alpha is flattened before it is scaled: smooth scaling
    // works premultiplied and would darken transparent areas.
    image = drop_alpha(image);
    if (!target.isValid())
        target = fitted_size(image.size());
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void resize_image(const QByteArray &value, const QString &dstpath)
{
    try {
        const QImage image = read_thumbnail(value);
        QSaveFile file(dstpath);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(("Cannot write " + dstpath + ": " + file.errorString()).toStdString());
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(THUMB_QUALITY);
        if (!writer.write(image))
            throw std::runtime_error(("Cannot write " + dstpath + ": " + writer.errorString()).toStdString());
        if (!file.commit())
            throw std::runtime_error(("Cannot write " + dstpath + ": " + file.errorString()).toStdString());
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to resize image: ") + QString::fromUtf8(e.what()));
    }
}

QString get_md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool is_image(const QString &path)
{
    try {
        if (!QFileInfo::exists(path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
        const QByteArray head = file.read(50);
        if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
            return true;
        if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
            return true;
        return head.mid(8, 7) == QByteArrayLiteral("WEBPVP8");
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to check image: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

#include "engine/pictures/other_formats.h"

#include "engine/pictures/picture_limits.h"
#include "engine/pictures/row_deflater.h"
#include "engine/pictures/workspace.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QIODevice>

#include <libdeflate.h>

#include <stdexcept>
#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

QImage read_qt_picture(const QString &path, QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(("Cannot open picture " + path + ": " + reader.errorString()).toStdString());
    if (image.isGrayscale() && !image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is dropped: the colours stored beneath stay.
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

// Memory that decoding a picture with Qt holds at once: the file (some
// readers take it whole), the picture in 32-bit pixels and converted, the
// compressed rows.
qint64 qt_decode_memory(qint64 file_size, qint64 width, qint64 height)
{
    return file_size + width * height * (4 + 3 + 3 + 3);
}

void probe_qt(PictureInfo &info, QIODevice &file)
{
    {
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        if (size.isValid() && qt_decode_memory(info.file_size, size.width(), size.height()) > PICTURE_MEMORY)
            too_large(info.path, qt_decode_memory(info.file_size, size.width(), size.height()));
    }
    file.seek(0);
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    for (qint64 got; (got = file.read(reinterpret_cast<char *>(buf.data()), READ_CHUNK)) > 0;)
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, buf.data(), size_t(got)));
    file.seek(0);
    const QImage image = read_qt_picture(info.path, &file);
    info.kind = PictureInfo::Kind::QtDecode;
    info.width = image.width();
    info.height = image.height();
    info.bpc = 8;
    info.color = image.format() == QImage::Format_Grayscale8 ? PictureInfo::Color::Gray : PictureInfo::Color::Rgb;
}

std::string encode_qt(const PictureInfo &info, Workspace &ws)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read picture " + info.path + ": " + file.errorString()).toStdString());
    const QImage image = read_qt_picture(info.path, &file);
    const bool gray = info.color == PictureInfo::Color::Gray;
    if (image.width() != info.width || image.height() != info.height ||
        (image.format() == QImage::Format_Grayscale8) != gray)
        throw std::runtime_error(("Cannot read picture " + info.path + ": the file has changed").toStdString());
    const int ch = gray ? 1 : 3;
    const size_t rb = size_t(info.width) * size_t(ch);
    RowDeflater deflater(ws, qint64(rb), info.height);
    for (int y = 0; y < info.height; ++y) {
        up_filter(deflater.row(2), image.constScanLine(y), y > 0 ? image.constScanLine(y - 1) : nullptr, rb);
        deflater.commit();
    }
    return deflater.finish();
}

}  // namespace engine

}  // namespace epub2pdf

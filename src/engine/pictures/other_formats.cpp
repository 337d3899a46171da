/*
 * Decodes pictures through Qt's codecs and turns their pixels into compressed rows. The probe
 * comes first: it bounds the memory, checksums the file, then decodes it once to learn its size
 * and whether it is grey. The encoder later opens the same path again and relies on what the probe
 * left in the PictureInfo. Both receive the pixels in a callback, and failures leave through
 * fail().
 */
#include "engine/pictures/other_formats.h"
#include "engine/failure.h"

#include "common/qt_pictures.h"
#include "engine/pictures/picture_limits.h"
#include "engine/pictures/row_deflater.h"
#include "engine/pictures/workspace.h"

#include <QFile>
#include <QIODevice>

#include <libdeflate.h>

#include <stdexcept>
#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

// Turns a null codec table into a failure for this picture, so callers can use the reference
// unchecked.
const QtPictureCodecs &codecs_for(const QString &path)
{
    const QtPictureCodecs *codecs = qt_picture_codecs();
    if (!codecs)
        fail(FailureKind::CannotOpen, path, qt_picture_codecs_error());
    return *codecs;
}

}  // namespace

// Memory that decoding a picture with Qt holds at once: the file (some
// readers take it whole), the picture in 32-bit pixels and converted, the
// compressed rows.
qint64 qt_decode_memory(qint64 file_size, qint64 width, qint64 height)
{
    // 13 bytes a pixel on top of the file: a 1000 x 1000 picture in a 1,000,000-byte file counts
    // as 14,000,000.
    return file_size + width * height * (4 + 3 + 3 + 3);
}

void probe_qt(PictureInfo &info, QIODevice &file)
{
    const QtPictureCodecs &codecs = codecs_for(info.path);
    const QSize size = codecs.size(&file);
    // Must come before the decode below, which is what takes the memory.
    if (size.isValid() && qt_decode_memory(info.file_size, size.width(), size.height()) > PICTURE_MEMORY)
        too_large(info.path, qt_decode_memory(info.file_size, size.width(), size.height()));
    file.seek(0);
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    for (qint64 got; (got = file.read(reinterpret_cast<char *>(buf.data()), READ_CHUNK)) > 0;)
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, buf.data(), size_t(got)));
    // The checksum loop has left the file at its end; the decoder needs its start.
    file.seek(0);
    bool grey = false;
    QString error;
    if (!codecs.decode(
            &file,
            [&](int width, int height, bool is_grey, const uchar *, qsizetype) {
                info.width = width;
                info.height = height;
                grey = is_grey;
            },
            &error))
        fail(FailureKind::CannotOpen, info.path, error);
    info.kind = PictureInfo::Kind::QtDecode;
    info.bpc = 8;
    info.color = grey ? PictureInfo::Color::Gray : PictureInfo::Color::Rgb;
}

std::string encode_qt(const PictureInfo &info, Workspace &ws)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly))
        fail(FailureKind::CannotRead, info.path, file.errorString());
    const QtPictureCodecs &codecs = codecs_for(info.path);
    const bool gray = info.color == PictureInfo::Color::Gray;
    std::string data;
    QString error;
    if (!codecs.decode(
            &file,
            [&](int width, int height, bool grey, const uchar *bits, qsizetype stride) {
                // The row length and count below come from the probe, so a picture that decodes
                // differently now must not reach them.
                if (width != info.width || height != info.height || grey != gray)
                    fail(FailureKind::CannotRead, info.path, QStringLiteral("the file has changed"));
                const size_t rb = size_t(info.width) * size_t(gray ? 1 : 3);
                RowDeflater deflater(ws, qint64(rb), info.height);
                for (int y = 0; y < info.height; ++y) {
                    const uchar *row = bits + qsizetype(y) * stride;
                    // Rows lie `stride` bytes apart but only `rb` hold pixels: 5 RGB pixels make
                    // 15, whatever the padding. The first row has none above it.
                    up_filter(deflater.row(2), row, y > 0 ? row - stride : nullptr, rb);
                    deflater.commit();
                }
                data = deflater.finish();
            },
            &error))
        fail(FailureKind::CannotOpen, info.path, error);
    return data;
}

}  // namespace engine

}  // namespace epub2pdf

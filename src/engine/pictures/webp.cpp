/*
 * Turns WebP pictures into the data the rest of the engine embeds, with libwebp doing the
 * decoding. A picture passes through twice: the probe checks it and records its checksum, size and
 * colour layout in PictureInfo, and the encoder later reopens it by path, decodes it to RGB and
 * deflates it as Up-filtered rows. The encoder depends on the recorded file size and dimensions
 * and throws when they no longer match. The cover conversion stands apart: it works on bytes
 * already in memory and answers failure with an empty array.
 */
#include "engine/pictures/webp.h"

#include "engine/pictures/picture_limits.h"
#include "engine/pictures/row_deflater.h"
#include "engine/pictures/workspace.h"

#include <QFile>
#include <QIODevice>

#include <libdeflate.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

// WebP's own bound on either side.
constexpr int WEBP_MAX_SIDE = 16383;

[[noreturn]] void changed(const QString &path)
{
    throw std::runtime_error(("Cannot read picture " + path + ": the file has changed").toStdString());
}

}  // namespace

// Bytes 4 to 7 hold the RIFF length and are not compared. The size test comes first so that a
// short head is not read past its end.
bool is_webp(const unsigned char *head, size_t size)
{
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

qint64 webp_decode_memory(const PictureInfo &info)
{
    const qint64 pixels = qint64(info.width) * info.height;
    // The extra byte per row is the filter type that RowDeflater puts before the pixels.
    const qint64 rows = (qint64(info.width) * 3 + 1) * info.height;
    // For 1000 x 1000, rows is 3001000 and result 3001000 + 46890 + 1024 = 3048914, unless
    // MAX_PICTURE_DATA is lower.
    const qint64 result = std::min(rows + rows / 64 + 1024, MAX_PICTURE_DATA);
    // The file, the decoded pixels, the filtered rows, the compressed rows
    // and their copy as the result.
    return info.file_size + pixels * 3 + rows + 2 * result;
}

void probe_webp(PictureInfo &info, QIODevice &file)
{
    // The decoder takes the file whole; so does the probe, for its CRC.
    if (info.file_size > PICTURE_MEMORY)
        too_large(info.path, info.file_size);
    const QByteArray data = file.read(info.file_size);
    if (data.size() != info.file_size)
        fail(info.path, QStringLiteral("WebP file cannot be read"));
    // Continues from the value already in content_crc, so the caller's starting value is part of
    // the result.
    info.content_crc = quint32(libdeflate_crc32(info.content_crc, data.constData(), size_t(data.size())));
    WebPBitstreamFeatures features;
    const VP8StatusCode status =
        WebPGetFeatures(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()), &features);
    if (status != VP8_STATUS_OK)
        fail(info.path, QStringLiteral("damaged WebP header"));
    if (features.has_animation)
        fail(info.path, QStringLiteral("animated WebP"));
    if (features.width <= 0 || features.height <= 0 || features.width > WEBP_MAX_SIDE ||
        features.height > WEBP_MAX_SIDE)
        fail(info.path, QStringLiteral("WebP size out of range"));
    info.kind = PictureInfo::Kind::WebpDecode;
    info.width = features.width;
    info.height = features.height;
    // Holds for every WebP, alpha or not, because encode_webp decodes to three 8-bit samples per
    // pixel.
    info.bpc = 8;
    info.color = PictureInfo::Color::Rgb;
}

std::string encode_webp(const PictureInfo &info, Workspace &ws)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read picture " + info.path + ": " + file.errorString()).toStdString());
    if (file.size() != info.file_size)
        changed(info.path);
    uchar *packed = ws.packed.room(size_t(info.file_size));
    // A read may deliver less than asked, so it repeats; an error or an early end counts as a
    // changed file.
    for (qint64 done = 0; done < info.file_size;) {
        const qint64 got = file.read(reinterpret_cast<char *>(packed + done), info.file_size - done);
        if (got <= 0)
            changed(info.path);
        done += got;
    }
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(packed, size_t(info.file_size), &width, &height) || width != info.width ||
        height != info.height)
        changed(info.path);
    // Rows are packed without padding, so row y starts at y * rb.
    const size_t rb = size_t(info.width) * 3;
    const size_t size = rb * size_t(info.height);
    uchar *pixels = ws.inflated.room(size);
    if (!WebPDecodeRGBInto(packed, size_t(info.file_size), pixels, size, int(rb)))
        fail(info.path, QStringLiteral("damaged WebP data"));
    RowDeflater deflater(ws, qint64(rb), info.height);
    for (int y = 0; y < info.height; ++y) {
        const uchar *row = pixels + size_t(y) * rb;
        // Filter 2 is Up. It subtracts the unfiltered row above, so `pixels` must stay untouched;
        // differences wrap, 10 below 12 giving 254. The first row has nothing above and is copied.
        up_filter(deflater.row(2), row, y > 0 ? row - rb : nullptr, rb);
        deflater.commit();
    }
    return deflater.finish();
}

QByteArray webp_cover(const QByteArray &file, int min_width, int min_height)
{
    const auto *data = reinterpret_cast<const uint8_t *>(file.constData());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return QByteArray();
    if (WebPGetFeatures(data, size_t(file.size()), &config.input) != VP8_STATUS_OK || config.input.has_animation)
        return QByteArray();
    int w = config.input.width;
    int h = config.input.height;
    if (w <= 0 || h <= 0)
        return QByteArray();
    // Scaled while decoding, keeping the shape, to no less than asked.
    const double scale = std::max({double(min_width) / w, double(min_height) / h, 0.0});
    // Pictures are only shrunk. The larger ratio wins: 1000 x 1333 with a minimum of 300 x 300
    // gives 0.3, and 399.9 rounds up to make 300 x 400.
    if (scale < 1.0) {
        config.options.use_scaling = 1;
        config.options.scaled_width = std::max(1, int(w * scale + 0.999));
        config.options.scaled_height = std::max(1, int(h * scale + 0.999));
        w = config.options.scaled_width;
        h = config.options.scaled_height;
    }
    // Tested after scaling, so a large picture passes if its reduced form fits.
    if (qint64(w) * h * 3 > PICTURE_MEMORY)
        return QByteArray();
    QByteArray ppm = QByteArrayLiteral("P6\n") + QByteArray::number(w) + ' ' + QByteArray::number(h) + "\n255\n";
    const qsizetype header = ppm.size();
    ppm.resize(header + qsizetype(w) * h * 3);
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    // Taken after the resize, which may move the array's data. The decoder writes straight behind
    // the PPM header.
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t *>(ppm.data()) + header;
    config.output.u.RGBA.stride = w * 3;
    config.output.u.RGBA.size = size_t(w) * size_t(h) * 3;
    const bool ok = WebPDecode(data, size_t(file.size()), &config) == VP8_STATUS_OK;
    // The pixels are external memory, so this leaves `ppm` intact.
    WebPFreeDecBuffer(&config.output);
    return ok ? ppm : QByteArray();
}

}  // namespace engine

}  // namespace epub2pdf

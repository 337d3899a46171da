/*
 * Encodes a QImage as JPEG 2000 or WebP in memory, and decodes WebP back to raw RGB. The JPEG 2000
 * encoder writes to a stream whose callbacks share one growing byte array with a write position.
 * The WebP functions copy the library's output into a QByteArray and then free it. An empty array
 * stands for failure throughout.
 */
#include "picture_makers.h"

#include <openjpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <vector>

namespace {

// An in-memory file for OpenJPEG. `at` is the write position, and may lie before the end of `data`
// after a seek back.
struct Sink {
    QByteArray data;
    qsizetype at = 0;
};

// Overwrites what lies at the position and grows the array only past its end: 4 bytes at position
// 10 of a 12-byte array make it 14 long.
OPJ_SIZE_T write_sink(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<Sink *>(user);
    if (s->at + qsizetype(n) > s->data.size())
        s->data.resize(s->at + qsizetype(n));
    std::memcpy(s->data.data() + s->at, buffer, n);
    s->at += qsizetype(n);
    return n;
}

OPJ_OFF_T skip_sink(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<Sink *>(user);
    s->at += qsizetype(n);
    if (s->at > s->data.size())
        s->data.resize(s->at);
    return n;
}

// Moving back keeps the bytes that follow; the JP2 writer needs this to fill in a box length once
// its content is written.
OPJ_BOOL seek_sink(OPJ_OFF_T to, void *user)
{
    auto *s = static_cast<Sink *>(user);
    s->at = qsizetype(to);
    if (s->at > s->data.size())
        s->data.resize(s->at);
    return OPJ_TRUE;
}

}  // namespace

QByteArray jpeg2000Bytes(const QImage &source, bool codestream, bool grey)
{
    const QImage image = source.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int comps = grey ? 1 : 3;
    std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(comps));
    for (opj_image_cmptparm_t &p : parms) {
        // Zeroes the fields not set below, such as the component's offset.
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(image.width());
        p.h = OPJ_UINT32(image.height());
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t *img = opj_image_create(OPJ_UINT32(comps), parms.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!img)
        return QByteArray();
    img->x0 = img->y0 = 0;
    img->x1 = OPJ_UINT32(image.width());
    img->y1 = OPJ_UINT32(image.height());
    // Turns interleaved pixels into one plane per component. In an RGB picture 4 wide, the green
    // of x = 2, y = 1 is read from row[7] and stored at index 6 of plane 1.
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < comps; ++c)
                img->comps[c].data[size_t(y) * size_t(image.width()) + size_t(x)] = row[x * comps + c];
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0;  // lossless
    cp.cp_disto_alloc = 1;
    // Three resolutions mean two halvings: a width of 100 also gives 50 and 25.
    cp.numresolution = 3;
    // The colour transform works on three components together, so grey goes without it.
    if (!grey)
        cp.tcp_mct = 1;
    opj_codec_t *codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    Sink sink;
    bool ok = codec && opj_setup_encoder(codec, &cp, img);
    // OPJ_FALSE makes this an output stream.
    opj_stream_t *stream = opj_stream_create(64 * 1024, OPJ_FALSE);
    if (ok && stream) {
        opj_stream_set_user_data(stream, &sink, nullptr);
        opj_stream_set_write_function(stream, write_sink);
        opj_stream_set_skip_function(stream, skip_sink);
        opj_stream_set_seek_function(stream, seek_sink);
        ok = opj_start_compress(codec, img, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    } else {
        ok = false;
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(img);
    return ok ? sink.data : QByteArray();
}

QByteArray webpBytes(const QImage &source, bool lossy, bool alpha, int quality)
{
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    uint8_t *out = nullptr;
    size_t size = 0;
    // QImage pads each row to a multiple of 4 bytes: 5 RGB pixels take 15 bytes but the stride is
    // 16, so the encoder must be told.
    const int stride = int(image.bytesPerLine());
    if (alpha)
        size = lossy ? WebPEncodeRGBA(image.constBits(), image.width(), image.height(), stride, float(quality), &out)
                     : WebPEncodeLosslessRGBA(image.constBits(), image.width(), image.height(), stride, &out);
    else
        size = lossy ? WebPEncodeRGB(image.constBits(), image.width(), image.height(), stride, float(quality), &out)
                     : WebPEncodeLosslessRGB(image.constBits(), image.width(), image.height(), stride, &out);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    WebPFree(out);
    return bytes;
}

// `width` and `height` are optional, and stay untouched on failure.
QByteArray webpDecodedRgb(const QByteArray &webp, int *width, int *height)
{
    int w = 0;
    int h = 0;
    uint8_t *rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size()), &w, &h);
    if (!rgb)
        return QByteArray();
    // The decoder packs its rows without padding, so the size is exactly w * h * 3.
    const QByteArray bytes(reinterpret_cast<const char *>(rgb), qsizetype(w) * h * 3);
    WebPFree(rgb);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return bytes;
}

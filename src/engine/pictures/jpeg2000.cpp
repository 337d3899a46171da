#include "engine/pictures/jpeg2000.h"

#include "engine/pictures/picture_limits.h"

#include <QIODevice>

#include <libdeflate.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace epub2pdf {

namespace engine {

namespace {

const unsigned char JP2_SIGNATURE[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const unsigned char J2K_START[4] = {0xFF, 0x4F, 0xFF, 0x51};  // SOC, then SIZ

// The data of a stream read from memory.
struct MemoryStream {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
};

OPJ_SIZE_T read_memory(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    if (m->at >= m->size)
        return OPJ_SIZE_T(-1);
    const size_t got = std::min(size_t(n), m->size - m->at);
    std::memcpy(buffer, m->data + m->at, got);
    m->at += got;
    return got;
}

OPJ_OFF_T skip_memory(OPJ_OFF_T n, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    if (n < 0) {
        const size_t back = std::min(size_t(-n), m->at);
        m->at -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t ahead = std::min(size_t(n), m->size - m->at);
    m->at += ahead;
    return OPJ_OFF_T(ahead);
}

OPJ_BOOL seek_memory(OPJ_OFF_T to, void *user)
{
    auto *m = static_cast<MemoryStream *>(user);
    if (to < 0 || size_t(to) > m->size)
        return OPJ_FALSE;
    m->at = size_t(to);
    return OPJ_TRUE;
}

void quiet(const char *, void *) {}

struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};

// A decoder over `data`, its header read into `image`; false when the
// header cannot be read.
struct Decoder {
    MemoryStream memory;
    std::unique_ptr<opj_codec_t, CodecDeleter> codec;
    std::unique_ptr<opj_stream_t, StreamDeleter> stream;
    std::unique_ptr<opj_image_t, ImageDeleter> image;

    Decoder(const unsigned char *data, size_t size) : memory{data, size} {}

    bool open()
    {
        const bool jp2 = memory.size >= 12 && std::memcmp(memory.data, JP2_SIGNATURE, 12) == 0;
        codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!codec)
            return false;
        opj_set_info_handler(codec.get(), quiet, nullptr);
        opj_set_warning_handler(codec.get(), quiet, nullptr);
        opj_set_error_handler(codec.get(), quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec.get(), &parameters))
            return false;
        stream.reset(opj_stream_create(64 * 1024, OPJ_TRUE));
        if (!stream)
            return false;
        opj_stream_set_user_data(stream.get(), &memory, nullptr);
        opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(memory.size));
        opj_stream_set_read_function(stream.get(), read_memory);
        opj_stream_set_skip_function(stream.get(), skip_memory);
        opj_stream_set_seek_function(stream.get(), seek_memory);
        opj_image_t *header = nullptr;
        if (!opj_read_header(stream.get(), codec.get(), &header)) {
            opj_image_destroy(header);
            return false;
        }
        image.reset(header);
        return image->numcomps > 0 && image->x1 > image->x0 && image->y1 > image->y0;
    }
};

quint32 be16(const unsigned char *p) { return quint32(p[0]) << 8 | p[1]; }
quint32 be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }

// Where the codestream of `data` lies: a JP2 file's jp2c box, a bare
// codestream whole. False when a box before it, or its own, runs past the
// end of the data: the file was cut short.
bool find_codestream(const unsigned char *data, size_t size, size_t &begin, size_t &end)
{
    begin = 0;
    end = size;
    if (!(size >= 12 && std::memcmp(data, JP2_SIGNATURE, 12) == 0))
        return true;
    size_t at = 0;
    while (size - at >= 8) {
        quint64 length = be32(data + at);
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16)
                return false;
            length = quint64(be32(data + at + 8)) << 32 | be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;  // the last box runs to the end
        }
        if (length < header || length > size - at)
            return false;
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            begin = at + header;
            end = at + size_t(length);
            return true;
        }
        at += size_t(length);
    }
    return true;  // no codestream box: the header's reader has judged it
}

// False when a tile-part of the codestream in data[begin, end) runs past
// its end, as in a file cut short: PDF viewers then show nothing of the
// page. A stream this walk does not understand is left to the viewer.
bool tile_parts_whole(const unsigned char *data, size_t begin, size_t end)
{
    size_t at = begin + 2;  // after SOC
    // The main header's marker segments, up to the first tile-part (SOT).
    for (;;) {
        if (at > end || end - at < 4)
            return false;
        if (data[at] != 0xFF)
            return true;
        if (data[at + 1] == 0x90)
            break;
        at += 2 + be16(data + at + 2);
    }
    while (end - at >= 2) {
        if (data[at] != 0xFF || data[at + 1] == 0xD9)  // EOC: every tile-part was whole
            return true;
        if (data[at + 1] != 0x90)
            return true;
        if (end - at < 12)
            return false;
        const quint32 length = be32(data + at + 6);  // Psot, from the SOT marker on
        if (length == 0)
            return true;  // the last tile-part, up to the end marker
        if (length > end - at)
            return false;
        if (length < 14)
            return true;
        at += length;
    }
    return true;  // whole tile-parts, the end marker missing
}

}  // namespace

bool is_jpeg2000(const unsigned char *head, size_t size)
{
    return (size >= 12 && std::memcmp(head, JP2_SIGNATURE, 12) == 0) ||
           (size >= 4 && std::memcmp(head, J2K_START, 4) == 0);
}

void probe_jpeg2000(PictureInfo &info, QIODevice &file)
{
    // Copied whole into the PDF: the probe reads it whole too.
    const QByteArray data = file.read(info.file_size);
    if (data.size() != info.file_size)
        fail(info.path, QStringLiteral("JPEG 2000 file cannot be read"));
    info.content_crc = quint32(libdeflate_crc32(info.content_crc, data.constData(), size_t(data.size())));
    Decoder decoder(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    if (!decoder.open())
        fail(info.path, QStringLiteral("damaged JPEG 2000 header"));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    size_t begin = 0;
    size_t end = 0;
    if (!find_codestream(bytes, size_t(data.size()), begin, end) || !tile_parts_whole(bytes, begin, end))
        fail(info.path, QStringLiteral("the JPEG 2000 data ends before its last tile (the file is cut short)"));
    const opj_image_t &image = *decoder.image;
    const quint64 width = quint64(image.x1) - image.x0;
    const quint64 height = quint64(image.y1) - image.y0;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        fail(info.path, QStringLiteral("JPEG 2000 picture too large"));
    if (image.numcomps > 4)
        fail(info.path, QStringLiteral("JPEG 2000 picture with %1 components").arg(image.numcomps));
    info.kind = PictureInfo::Kind::Jpx;
    info.width = int(width);
    info.height = int(height);
    info.bpc = int(image.comps[0].prec);
    // The file's own colour space goes to the viewer; this is for the
    // document identifier.
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
        info.color = PictureInfo::Color::Gray;
        break;
    case OPJ_CLRSPC_CMYK:
        info.color = PictureInfo::Color::Cmyk;
        break;
    default:
        info.color = image.numcomps <= 2 ? PictureInfo::Color::Gray : PictureInfo::Color::Rgb;
        break;
    }
}

QByteArray jpeg2000_cover(const QByteArray &file, int min_width, int min_height)
{
    Decoder decoder(reinterpret_cast<const unsigned char *>(file.constData()), size_t(file.size()));
    if (!decoder.open())
        return QByteArray();
    // The fewest resolutions that still give the thumbnail's size.
    opj_codestream_info_v2_t *cinfo = opj_get_cstr_info(decoder.codec.get());
    int levels = 0;
    if (cinfo && cinfo->m_default_tile_info.tccp_info)
        levels = int(cinfo->m_default_tile_info.tccp_info[0].numresolutions) - 1;
    if (cinfo)
        opj_destroy_cstr_info(&cinfo);
    const quint64 width = quint64(decoder.image->x1) - decoder.image->x0;
    const quint64 height = quint64(decoder.image->y1) - decoder.image->y0;
    int reduce = 0;
    while (reduce < levels && (width >> (reduce + 1)) >= quint64(min_width) && (height >> (reduce + 1)) >= quint64(min_height))
        ++reduce;
    if (reduce > 0 && !opj_set_decoded_resolution_factor(decoder.codec.get(), OPJ_UINT32(reduce)))
        return QByteArray();
    // A cover needs no more memory than a page would.
    if (qint64(width >> reduce) * qint64(height >> reduce) * 4 * 4 > PICTURE_MEMORY)
        return QByteArray();
    if (!opj_decode(decoder.codec.get(), decoder.stream.get(), decoder.image.get()) ||
        !opj_end_decompress(decoder.codec.get(), decoder.stream.get()))
        return QByteArray();
    const opj_image_t &image = *decoder.image;
    const opj_image_comp_t &first = image.comps[0];
    const int w = int(first.w);
    const int h = int(first.h);
    if (w <= 0 || h <= 0 || !first.data)
        return QByteArray();
    const bool colour = image.numcomps >= 3;
    for (OPJ_UINT32 c = 0; c < (colour ? 3u : 1u); ++c)
        if (int(image.comps[c].w) != w || int(image.comps[c].h) != h || !image.comps[c].data ||
            image.comps[c].prec < 1 || image.comps[c].prec > 16)
            return QByteArray();  // subsampled components: not for a thumbnail
    QByteArray ppm = QByteArrayLiteral("P6\n") + QByteArray::number(w) + ' ' + QByteArray::number(h) + "\n255\n";
    const qsizetype header = ppm.size();
    ppm.resize(header + qsizetype(w) * h * 3);
    unsigned char *out = reinterpret_cast<unsigned char *>(ppm.data()) + header;
    auto sample = [&](OPJ_UINT32 c, size_t i) {
        const opj_image_comp_t &comp = image.comps[c];
        int v = comp.data[i] + (comp.sgnd ? 1 << (comp.prec - 1) : 0);
        if (comp.prec > 8)
            v >>= comp.prec - 8;
        else if (comp.prec < 8)
            v <<= 8 - comp.prec;
        return (unsigned char)std::clamp(v, 0, 255);
    };
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        if (colour) {
            out[3 * i] = sample(0, i);
            out[3 * i + 1] = sample(1, i);
            out[3 * i + 2] = sample(2, i);
        } else {
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = sample(0, i);
        }
    }
    return ppm;
}

}  // namespace engine

}  // namespace epub2pdf

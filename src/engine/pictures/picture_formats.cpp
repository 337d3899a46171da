/*
 * Keeps the one table of picture formats and answers questions about a picture by searching it: by
 * first bytes, by name, by media type or by the kind its probe gave. Rows are tried from first to
 * last and the first match wins, so the order in make_table() is part of the behaviour. When
 * nothing matches, the searches by content and by kind fall back to the last row, while those by
 * name and media type return null. The references and pointers handed out lead into a static table
 * that is not changed once built.
 */
#include "engine/pictures/picture_formats.h"

#include "engine/pictures/jpeg.h"
#include "engine/pictures/jpeg2000.h"
#include "engine/pictures/other_formats.h"
#include "engine/pictures/png.h"
#include "engine/pictures/webp.h"

#include <algorithm>
#include <cstring>

namespace epub2pdf {

namespace engine {

namespace {

bool is_jpeg(const uchar *head, size_t size)
{
    // The size is tested first, so that a shorter head is not read past its end.
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool is_png(const uchar *head, size_t size)
{
    return size >= 8 && std::memcmp(head, PNG_SIGNATURE, 8) == 0;
}

std::vector<PictureFormat> make_table()
{
    using K = PictureInfo::Kind;
    // The row with the null signature must stay last, because table.back() is the fallback for
    // unmatched content.
    return {
        {"JPEG", {"jpg", "jpeg"}, true, {"image/jpeg"}, is_jpeg, Carried::AsItIs, {K::Jpeg}, {}, probe_jpeg, nullptr,
         nullptr, "/DCTDecode", nullptr, false, nullptr},
        {"PNG", {"png"}, true, {"image/png"}, is_png, Carried::AsItIsOrDecoded, {K::PngRaw}, {K::PngDecode}, probe_png,
         png_decode_memory, encode_png_decoded, nullptr, nullptr, false, nullptr},
        {"JPEG 2000", {"jp2", "j2k", "jpf"}, true, {"image/jp2", "image/jpx"}, is_jpeg2000, Carried::AsItIs,
         {K::Jpx}, {}, probe_jpeg2000, nullptr, nullptr, "/JPXDecode", "1.5", true, jpeg2000_cover},
        {"WebP", {"webp"}, true, {"image/webp"}, is_webp, Carried::Decoded, {}, {K::WebpDecode}, probe_webp,
         webp_decode_memory, encode_webp, nullptr, nullptr, false, webp_cover},
        // What Qt's readers take: decoded, never a group of its own.
        {"other", {"gif", "bmp", "tif", "tiff"}, false, {"image/gif", "image/bmp", "image/tiff"}, nullptr,
         Carried::Decoded, {}, {K::QtDecode}, probe_qt,
         [](const PictureInfo &p) { return qt_decode_memory(p.file_size, p.width, p.height); }, encode_qt, nullptr,
         nullptr, false, nullptr},
    };
}

bool ends_with_extension(const QString &name, const char *ext)
{
    const qsizetype n = qsizetype(std::strlen(ext));
    // The name must be longer than the extension, so the dot's index is never negative: for
    // "a.jpg" and "jpg", 5 > 3 and the dot is looked for at index 1. A bare "jpg" does not match.
    return name.size() > n && name.at(name.size() - n - 1) == QLatin1Char('.') &&
           name.endsWith(QLatin1String(ext), Qt::CaseInsensitive);
}

}  // namespace

const std::vector<PictureFormat> &picture_formats()
{
    static const std::vector<PictureFormat> table = make_table();
    return table;
}

const PictureFormat &format_by_content(const uchar *head, size_t size)
{
    const std::vector<PictureFormat> &table = picture_formats();
    size = std::min(size, SIGNATURE_BYTES);
    for (const PictureFormat &f : table)
        if (f.signature && f.signature(head, size))
            return f;
    return table.back();
}

bool has_known_signature(const uchar *head, size_t size)
{
    return format_by_content(head, size).signature != nullptr;
}

const PictureFormat *format_by_name(const QString &name)
{
    for (const PictureFormat &f : picture_formats())
        for (const char *ext : f.extensions)
            if (ends_with_extension(name, ext))
                return &f;
    return nullptr;
}

const PictureFormat *format_by_media_type(const QString &media_type)
{
    // White space around the type is dropped, but a parameter after it is not: "image/png; x=1"
    // matches no row.
    const QString type = media_type.trimmed();
    for (const PictureFormat &f : picture_formats())
        for (const char *t : f.media_types)
            if (type.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
                return &f;
    return nullptr;
}

const PictureFormat &format_of(PictureInfo::Kind kind)
{
    const std::vector<PictureFormat> &table = picture_formats();
    for (const PictureFormat &f : table) {
        for (PictureInfo::Kind k : f.kept_kinds)
            if (k == kind)
                return f;
        for (PictureInfo::Kind k : f.decoded_kinds)
            if (k == kind)
                return f;
    }
    // Each present Kind is listed in some row. A new one left out of the table would end here, and
    // is_decoded() would then return false for it.
    return table.back();
}

QStringList picture_group_extensions()
{
    QStringList exts;
    for (const PictureFormat &f : picture_formats())
        if (f.groups)
            for (const char *ext : f.extensions)
                exts.append(QLatin1String(ext));
    return exts;
}

bool is_picture_group_name(const QString &name)
{
    const PictureFormat *f = format_by_name(name);
    return f && f->groups;
}

bool is_picture_or_pdf_name(const QString &name)
{
    return format_by_name(name) || ends_with_extension(name, "pdf");
}

bool is_decoded(PictureInfo::Kind kind)
{
    const PictureFormat &f = format_of(kind);
    // The row's `carried` value cannot answer this: PNG has both a kept and a decoded kind, so the
    // kind itself is looked up.
    return std::find(f.decoded_kinds.begin(), f.decoded_kinds.end(), kind) != f.decoded_kinds.end();
}

}  // namespace engine

}  // namespace epub2pdf

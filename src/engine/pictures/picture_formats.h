// The picture formats that pages are made of, in one table: the member names
// and media types of each, how it is told by its content, how its pictures
// are read and how their data reaches the PDF. The package reader, the
// unpacker, the outline, the probe, the encoder and the page writer all ask
// this table; adding a format is one file of its own (its probe, and its
// decoder when it is decoded) and one row here.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>
#include <vector>

class QIODevice;

namespace epub2pdf {

namespace engine {

struct Workspace;

// How the pictures of a format reach the PDF.
enum class Carried {
    AsItIs,           // the file's bytes, under the PDF filter that reads them
    AsItIsOrDecoded,  // as it is where the PDF can show it, else decoded
    Decoded,          // decoded, and written losslessly as deflated rows
};

// Bytes of a file's start that every signature test may look at.
constexpr size_t SIGNATURE_BYTES = 16;

struct PictureFormat {
    const char *name;  // "JPEG": in messages and tests
    // Member-name endings, lower case without the dot. With `groups`, a
    // package document's references with each of them make a picture
    // group, tried in the table's order (a later qualifying group wins).
    std::vector<const char *> extensions;
    bool groups;
    std::vector<const char *> media_types;  // in a manifest's media-type
    // True when the file's first bytes (`size` of them, at most
    // SIGNATURE_BYTES) are this format's. Null: any content that no row
    // before claims (the formats of Qt's readers, the last row).
    bool (*signature)(const uchar *head, size_t size);
    Carried carried;
    // The kinds of PictureInfo its probe gives: data carried as it is, and
    // data decoded and compressed again.
    std::vector<PictureInfo::Kind> kept_kinds;
    std::vector<PictureInfo::Kind> decoded_kinds;
    // Reads the picture in `file` (info.file_size bytes) into `info`, adding
    // what it reads to info.content_crc; throws with the failure's text.
    void (*probe)(PictureInfo &info, QIODevice &file);
    // For pictures of a decoded kind: the memory decoding holds at once,
    // and the picture decoded again as Up-filtered rows, deflated.
    qint64 (*decode_memory)(const PictureInfo &info);
    std::string (*encode)(const PictureInfo &info, Workspace &ws);
    // For data carried as it is in a file (not PNG's rows): the PDF filter
    // that reads it, the PDF version that filter needs (null: 1.4), and
    // whether the data declares its own colours (the image then has no
    // /ColorSpace and /BitsPerComponent of ours).
    const char *filter;
    const char *pdf_version;
    bool colour_in_data;
    // For covers that Qt's own readers may not take: the file's picture,
    // decoded to no less than the asked size, as a form they take (a binary
    // PPM); empty when it cannot be decoded. Null: the file goes as it is.
    QByteArray (*cover)(const QByteArray &file, int min_width, int min_height);
};

// The table, in the order picture groups are tried.
const std::vector<PictureFormat> &picture_formats();

// The row whose signature the file's first bytes match; the last row
// (Qt's readers) when none does. Never null.
const PictureFormat &format_by_content(const uchar *head, size_t size);
// True when the first bytes are those of a format with a signature of its
// own (JPEG, PNG, JPEG 2000, WebP), not merely something Qt may read.
bool has_known_signature(const uchar *head, size_t size);
// The row one of whose extensions `name` ends with (".jpg", case ignored),
// else null.
const PictureFormat *format_by_name(const QString &name);
// The row that lists `media_type` (case ignored), else null.
const PictureFormat *format_by_media_type(const QString &media_type);
// The row whose probe gives `kind`.
const PictureFormat &format_of(PictureInfo::Kind kind);

// Every extension that makes picture groups, in the order groups are tried.
QStringList picture_group_extensions();
// True when `name` ends with ".<ext>" of a format that makes groups.
bool is_picture_group_name(const QString &name);
// True when `name` ends with the extension of any picture format of the
// table, or ".pdf": a file that is no page of the book.
bool is_picture_or_pdf_name(const QString &name);
// True for kinds whose data is decoded and compressed again.
bool is_decoded(PictureInfo::Kind kind);

}  // namespace engine

}  // namespace epub2pdf

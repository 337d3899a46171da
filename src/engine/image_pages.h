// Pictures as PDF image objects: format told by content, JPEG data carried
// byte for byte, PNG data carried as is where no pixel changes, everything
// else decoded and compressed losslessly. Picture data is read from the file
// only while the PDF is written, one picture at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QPDF;
class QPDFObjectHandle;

namespace epub2pdf {

struct PdfInfo;

namespace engine {

class ArchivePictures;

// A picture member read straight from the book's archive instead of from an
// unpacked file.
struct ArchiveMember {
    quint64 index = 0;  // libzip's index
    QString name;       // as the archive names it
    quint64 size = 0;   // declared unpacked size
    quint64 packed = 0;
    quint32 crc = 0;
    bool stored = false;  // not compressed
};

struct PictureInfo {
    enum class Kind { Jpeg, PngRaw, PngDecode, QtDecode };
    enum class Color { Gray, Rgb, Cmyk, Indexed };

    Kind kind = Kind::Jpeg;
    Color color = Color::Rgb;
    QString path;
    qint64 file_size = 0;  // at probe time; the data must not change after
    quint32 content_crc = 0;  // CRC-32 of what the probe read of the file
    int width = 0;
    int height = 0;
    int bpc = 8;  // bits per component as stored in the PDF

    // JPEG
    bool adobe_inverted = false;  // CMYK written inverted (Adobe marker)
    bool rgb_no_transform = false;  // three components stored as RGB

    // PNG
    int png_color_type = 0;
    int png_bit_depth = 8;
    bool png_interlaced = false;
    QByteArray palette;  // PLTE entries, 3 bytes each
    std::vector<std::pair<qint64, qint64>> idat;  // (offset, length) of each IDAT's data

    // Set for a JPEG whose data stays in the archive: only its header has
    // been read yet; the whole picture is read and checked while the PDF is
    // written.
    const ArchivePictures *archive = nullptr;
    ArchiveMember member;
};

// Reads what a PDF page needs from a picture file and checks that it can be
// written. Throws std::runtime_error with the failure's text when the
// picture cannot be opened or decoded.
PictureInfo probe_picture(const QString &path);

// The same for a JPEG file's whole content in memory (`path` names it in
// messages), but for `content_crc`, which the caller has checked already;
// throws when it is no JPEG.
PictureInfo check_jpeg_data(const QString &path, const char *data, qint64 size);

// Reads a JPEG's header from the start of its data, as probe_picture does,
// without checking its scans. `read` gives the next bytes of the data (0 at
// its end, negative on failure). False when the data is no JPEG or its
// header cannot be read this way; probe_picture then tells why.
bool probe_jpeg_start(PictureInfo &info, const std::function<qint64(char *, qint64)> &read);

// Adds one page per picture, in order, each showing its picture at one point
// per pixel. Picture data is read from the files while the document is
// written; pictures that must be decoded are made a few at a time on other
// threads just ahead of the writer.
void add_picture_pages(QPDF &pdf, const std::vector<PictureInfo> &pictures);

// A 16-byte document identifier for a PDF of these pictures with this
// document information: an MD5 digest of the pages' sizes, kinds and
// content checksums, so that the same book always gets the same identifier
// without the whole output being hashed.
QByteArray picture_document_id(const std::vector<PictureInfo> &pictures, const PdfInfo &info);

}  // namespace engine

}  // namespace epub2pdf

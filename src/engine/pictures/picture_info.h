// What a page needs to know of its picture, as the probe reads it: format,
// size, colours, and where the data lies (a file, or a member of the archive).
#pragma once

#include "engine/archive/archive_member.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace epub2pdf {

namespace engine {

class ArchivePictures;

struct PictureInfo {
    // New kinds go at the end: the document identifier counts them by number.
    enum class Kind { Jpeg, PngRaw, PngDecode, QtDecode, Jpx, WebpDecode };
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

}  // namespace engine

}  // namespace epub2pdf

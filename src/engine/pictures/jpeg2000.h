// JPEG 2000 pictures (JP2 files and bare codestreams), carried into the PDF
// byte for byte under /JPXDecode: the page takes the size its header gives,
// the viewer the colours the file declares.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

class QIODevice;

namespace epub2pdf {

namespace engine {

// True when `head` starts with the JP2 signature box or a codestream's
// start and size markers.
bool is_jpeg2000(const unsigned char *head, size_t size);

// Reads the header of the JPEG 2000 picture in `file` (info.file_size bytes,
// read whole) into `info`: size, components, colour; adds the file to
// info.content_crc. Throws std::runtime_error with the failure's text.
void probe_jpeg2000(PictureInfo &info, QIODevice &file);

// The picture of a JPEG 2000 file, decoded at the smallest resolution that
// is still at least `min_width` × `min_height` (or the whole), as a binary
// PPM that Qt's own reader takes; empty when it cannot be decoded. For
// cover thumbnails.
QByteArray jpeg2000_cover(const QByteArray &file, int min_width, int min_height);

}  // namespace engine

}  // namespace epub2pdf

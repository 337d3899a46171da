// Pictures in the formats that Qt reads, other than JPEG and PNG: decoded by
// Qt (first frame only, alpha dropped) and compressed again losslessly.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QtGlobal>

#include <string>

class QIODevice;

namespace epub2pdf {

namespace engine {

struct Workspace;

// Reads the picture in `file` (info.file_size bytes) into `info` by decoding
// it, after refusing one that would need more than PICTURE_MEMORY; adds the
// file's content to info.content_crc. Throws std::runtime_error with the
// failure's text.
void probe_qt(PictureInfo &info, QIODevice &file);

// Memory that decoding a picture with Qt holds at once: the file (some
// readers take it whole), the picture in 32-bit pixels and converted, the
// compressed rows.
qint64 qt_decode_memory(qint64 file_size, qint64 width, qint64 height);

// Decodes the picture again and returns it as Up-filtered rows, deflated.
std::string encode_qt(const PictureInfo &info, Workspace &ws);

}  // namespace engine

}  // namespace epub2pdf

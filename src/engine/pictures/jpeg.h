// JPEG pictures, carried into the PDF byte for byte: reading the header, and
// the tolerant check that libjpeg-turbo can decode the scans.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QIODevice;

namespace epub2pdf {

namespace engine {

// Reads the JPEG in `file` (from its start) into `info` and checks that its
// scans decode, adding what it reads to info.content_crc. Throws
// std::runtime_error with the failure's text.
void probe_jpeg(PictureInfo &info, QIODevice &file);

// The same for a JPEG file's whole content in memory (`path` names it in
// messages), but for `content_crc`, which the caller has checked already;
// throws when it is no JPEG.
PictureInfo check_jpeg_data(const QString &path, const char *data, qint64 size);

// Reads a JPEG's header from the start of its data, as probe_picture does,
// without checking its scans. `read` gives the next bytes of the data (0 at
// its end, negative on failure). False when the data is no JPEG or its
// header cannot be read this way; probe_picture then tells why.
bool probe_jpeg_start(PictureInfo &info, const std::function<qint64(char *, qint64)> &read);

}  // namespace engine

}  // namespace epub2pdf

// WebP pictures, lossless and lossy: decoded by libwebp and written
// losslessly as deflated RGB rows, so that the page shows exactly the pixels
// the decoder gives (alpha dropped, the colours beneath it kept, as for PNG).
#pragma once

#include "engine/pictures/picture_info.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <string>

class QIODevice;

namespace epub2pdf {

namespace engine {

struct Workspace;

// True when `head` starts with a RIFF header of form WEBP.
bool is_webp(const unsigned char *head, size_t size);

// Reads the WebP picture in `file` (info.file_size bytes) into `info`: size
// from its header, after refusing one that would need more than
// PICTURE_MEMORY; adds the file to info.content_crc. The data is decoded,
// and so checked, while its page is written. Throws std::runtime_error
// with the failure's text.
void probe_webp(PictureInfo &info, QIODevice &file);

// Memory that decoding a WebP holds at once: the file, the decoded pixels,
// the filtered rows and the compressed result.
qint64 webp_decode_memory(const PictureInfo &info);

// Decodes the picture again and returns it as Up-filtered RGB rows, deflated.
std::string encode_webp(const PictureInfo &info, Workspace &ws);

// The picture of a WebP file scaled down while decoding to fit at least
// `min_width` × `min_height` (or whole when smaller), as a binary PPM that
// Qt's own reader takes; empty when it cannot be decoded. For cover
// thumbnails.
QByteArray webp_cover(const QByteArray &file, int min_width, int min_height);

}  // namespace engine

}  // namespace epub2pdf

// PNG pictures: the chunk reader and its checks, the scanline decoder
// (inflating, unfiltering, interlacing) and the re-encoding of pixels.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QtGlobal>

#include <string>

class QIODevice;

namespace epub2pdf {

namespace engine {

struct Workspace;

// The eight bytes every PNG file starts with.
inline constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Reads the PNG in `file` (info.file_size bytes) into `info`, checking every
// chunk's checksum. Data carried into the PDF as it is (no alpha, not
// interlaced) is checked now to decode to exactly the rows the header
// promises; data that is decoded is checked while its page is written.
// Throws std::runtime_error with the failure's text.
void probe_png(PictureInfo &info, QIODevice &file);

// Memory that decoding a PNG holds at once, compressed result included.
qint64 png_decode_memory(const PictureInfo &info);

// Decodes a PNG (alpha dropped, interlacing undone) and returns it as
// Up-filtered rows, deflated.
std::string encode_png_decoded(const PictureInfo &info, Workspace &ws);

}  // namespace engine

}  // namespace epub2pdf

// What one picture may cost a conversion: the memory bounds of making and
// writing its data, and the failures that refuse a picture.
#pragma once

#include <QString>
#include <QtGlobal>

namespace epub2pdf {

namespace engine {

using uchar = unsigned char;

// Pieces in which picture files are read.
constexpr qint64 READ_CHUNK = 256 * 1024;
// Re-encoded picture data up to this size is deflated whole (libdeflate,
// several times faster than zlib); larger data is streamed through zlib a
// row at a time so that memory stays small.
constexpr qint64 MAX_WHOLE_BUFFER = qint64(32) << 20;
// Memory bounds, whatever sizes a book's pictures claim. Pictures decoded
// and compressed ahead of the writer hold at most PICTURE_MEMORY between
// them (each worker's buffers and the results waiting for the writer); a
// picture that alone needs more is refused. The PDF writer holds each
// picture's data three times while it writes it out (read whole, and two
// copies inside qpdf's writer), so no picture's data in the PDF may exceed
// MAX_PICTURE_DATA. With the program itself (about 30 MiB) that holds a
// conversion under 256 MiB (CONVERSION_MEMORY_MIB, epub2pdf.h).
constexpr qint64 PICTURE_MEMORY = qint64(104) << 20;
// The writer keeps its copy buffer for the next picture only up to this size.
constexpr qint64 KEEP_COPY_BUFFER = qint64(8) << 20;
constexpr qint64 MAX_PICTURE_DATA = qint64(32) << 20;

// Throws the failure of the picture at `path` that cannot be decoded: `why`.
[[noreturn]] void fail(const QString &path, const QString &why);
// Throws the failure of a picture that needs `need` bytes of memory, more
// than PICTURE_MEMORY.
[[noreturn]] void too_large(const QString &path, qint64 need);
// Refuses picture data that the PDF writer could not hold.
void check_data_size(const QString &path, qint64 data);

}  // namespace engine

}  // namespace epub2pdf

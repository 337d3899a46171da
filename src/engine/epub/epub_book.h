// An EPUB book's conversion and metadata, for the engine's entry points
// (engine/book_kind/), which send each book to the reader of its kind.
#pragma once

#include "engine/epub2pdf.h"

namespace epub2pdf {

namespace engine {

// convert and epubMeta for an EPUB book.
void convert_epub(const QString &infile, const QString &outfile, const ConvertOptions &options);
MetaMap epub_meta(const QString &epub_path, const QString &cover_path);

// Writes the cover thumbnail of the picture file `cover` (its bytes) to
// `cover_path`; a format that Qt's readers may lack is decoded by its own
// library first. The thumbnail writer logs its failures.
void write_cover(QByteArray cover, const QString &cover_path);

}  // namespace engine

}  // namespace epub2pdf

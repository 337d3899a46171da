// An EPUB book's conversion and metadata, for the engine's entry points
// (engine/book_kind/), which send each book to the reader of its kind.
#pragma once

#include "engine/epub2pdf.h"

namespace epub2pdf {

namespace engine {

struct BookContext;

// convert and epubMeta for an EPUB book. convert holds the book's context
// (`context`, its book set) for the conversion's failures and warnings;
// convert_epub gives it the temporary folder and the encrypted members.
void convert_epub(const QString &infile, const QString &outfile, const ConvertOptions &options,
                  BookContext &context);
MetaMap epub_meta(const QString &epub_path, const QString &cover_path);

// Writes the cover thumbnail of the picture file `cover` (its bytes) to
// `cover_path`; a format that Qt's readers may lack is decoded by its own
// library first. The thumbnail writer logs its failures.
void write_cover(QByteArray cover, const QString &cover_path);

}  // namespace engine

}  // namespace epub2pdf

// The engine's entry points: each book goes to the reader of its kind,
// told by its name (common/book_kinds.h): a comic archive's to engine/comic/,
// any other to the EPUB reader.
#include "engine/epub2pdf.h"

#include "common/book_kinds.h"
#include "engine/comic/comic_book.h"
#include "engine/epub/epub_book.h"

namespace epub2pdf {

void convert(const QString &infile, const QString &outfile, const ConvertOptions &options)
{
    if (is_comic_name(infile))
        engine::convert_comic(infile, outfile, options);
    else
        engine::convert_epub(infile, outfile, options);
}

MetaMap epubMeta(const QString &epub_path, const QString &cover_path)
{
    return is_comic_name(epub_path) ? engine::comic_meta(epub_path, cover_path)
                                    : engine::epub_meta(epub_path, cover_path);
}

}  // namespace epub2pdf

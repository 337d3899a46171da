// The engine's entry points: each book goes to the reader of its kind,
// told by its name (common/book_kinds.h): a comic archive's to engine/comic/,
// any other to the EPUB reader.
#include "engine/epub2pdf.h"

#include "common/book_kinds.h"
#include "engine/cancel.h"
#include "engine/comic/comic_book.h"
#include "engine/epub/epub_book.h"
#include "engine/failure.h"

#include <exception>
#include <new>

namespace epub2pdf {

void convert(const QString &infile, const QString &outfile, const ConvertOptions &options)
{
    // The cancellation points of the engine's folders, and the threads they
    // start, find the flag through the scope; everything else of the
    // options is handed down.
    engine::CancelScope cancel_scope(options.cancel);
    // Every failure and warning of the conversion names the book, and the
    // member by its name in the archive, never the temporary folder: the
    // reader of the book's kind gives the context its folder.
    engine::BookContext context;
    context.book = infile;
    engine::BookScope book_scope(&context);
    try {
        engine::check_cancel();
        if (is_comic_name(infile))
            engine::convert_comic(infile, outfile, options, context);
        else
            engine::convert_epub(infile, outfile, options, context);
    } catch (const Cancelled &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw ConversionFailure(engine::completed(
            Failure{QString(), QString(), FailureKind::Other, QStringLiteral("Out of memory")}, &context));
    } catch (const std::exception &e) {
        // Failures raised on the conversion's other threads (unpacking,
        // pictures) are completed here.
        throw ConversionFailure(engine::completed(engine::failure_of(e), &context));
    }
}

MetaMap epubMeta(const QString &epub_path, const QString &cover_path)
{
    return is_comic_name(epub_path) ? engine::comic_meta(epub_path, cover_path)
                                    : engine::epub_meta(epub_path, cover_path);
}

}  // namespace epub2pdf

// A comic archive as a book: its pages, its ComicInfo.xml, its PDF and the
// metadata and cover that the book list shows.
#pragma once

#include "engine/epub2pdf.h"

#include <QString>
#include <QStringList>

namespace epub2pdf {

namespace engine {

struct BookContext;

// True when the member at `rel` (a safe member path, "/" between its steps)
// is a page: a picture by its name (the table of picture formats decides)
// that is no junk of the systems that copied the archive: nothing under a
// "__MACOSX" folder, no dot file or file in a dot folder, no Thumbs.db.
bool is_comic_page(const QString &rel);

// Page order: the steps of the paths compared one after another in natural
// name order (compare_names: "page 2" before "page 10", "Chapter 2/" before
// "Chapter 10/").
bool comic_page_before(const QString &a, const QString &b);

// The pages among the members at `rels`, each once, in page order.
QStringList comic_pages(const QStringList &rels);

// Which member holds the book's ComicInfo.xml (any case of the name):
// the one at the archive's top, else the one in the folder of the first
// page; empty when neither is there.
QString comic_info_member(const QStringList &rels, const QStringList &pages);

// Converts the comic archive `infile` (ZIP, RAR, 7-Zip or tar, told by its
// content) into the PDF `outfile`: one page per distinct picture in page
// order, ComicInfo.xml's title, author, language, direction and bookmarks.
// A ZIP goes through the EPUB's unpacking (JPEGs read straight from the
// archive while the PDF is written), the others through libarchive into the
// temporary folder, which `context` (convert's, its book set) is given.
// Throws like convert, and when the archive holds no page (NoPages).
void convert_comic(const QString &infile, const QString &outfile, const ConvertOptions &options,
                   BookContext &context);

// The metadata ("title", "creator", "language") of a comic archive from its
// ComicInfo.xml, and its cover thumbnail (the FrontCover page, else the
// first page) written to `cover_path` when given. Never fails: what could
// be read is the answer.
MetaMap comic_meta(const QString &infile, const QString &cover_path);

}  // namespace engine

}  // namespace epub2pdf

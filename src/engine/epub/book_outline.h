// The PDF's outline (bookmarks) made from the book's table of contents.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

class QPDF;

namespace epub2pdf {

struct PdfInfo;

namespace engine {

struct BookToc;
struct TocEntry;

// Where the pages of a written document came from: the path of each source
// file (a picture, a page file) that gave pages, or whose content is that of
// one that did, -> index of the first output page with that content.
using FirstPages = QHash<QString, int>;

// What a book's pages show of the files that became output pages: every
// picture (img src, SVG image xlink:href or href, in document order), or
// the one page file of the page-list rule.
enum class PageSource { Pictures, PageFiles };

// The output page each entry of `toc` goes to, or -1 when it has none:
// - a target that is itself a source file: its page in `pages`;
// - a target that is a page of the spine: the first source file that gave
//   an output page, in that page and the pages after it, in order;
// - any other page: the first such source file in that page alone.
std::vector<int> toc_destinations(const BookToc &toc, const FirstPages &pages, PageSource source);
// The same for other entries that go to pages of that book (its page list).
std::vector<int> entry_destinations(const std::vector<TocEntry> &entries, const BookToc &toc, const FirstPages &pages,
                                    PageSource source);

// The output page of each page of the spine, or -1: the first source file
// that gave an output page in that page alone (a page that shows none
// takes nothing of the pages after it).
std::vector<int> spine_destinations(const BookToc &toc, const FirstPages &pages, PageSource source);

// Adds the outline of `toc` to `pdf`, whose pages are those of `pages`,
// and makes the document open with it shown. Entries without a destination
// are left out, their children taking their place; nesting deeper than
// MAX_TOC_DEPTH goes on at that depth. Nothing is added when no entry has
// a destination. Returns a digest of what was added (empty for nothing).
QByteArray add_outline(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageSource source);

// A document identifier `id` made to tell apart documents that differ in
// their outline (its digest from add_outline) or language as well; `id`
// itself when there is neither.
QByteArray document_id_with(const QByteArray &id, const QByteArray &outline, const PdfInfo &info);

}  // namespace engine

}  // namespace epub2pdf

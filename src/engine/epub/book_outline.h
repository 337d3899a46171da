// The PDF's outline (bookmarks) made from the book's table of contents.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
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

// Finds the output pages that targets in a book go to (see
// toc_destinations), reading each page of the book at most once however
// many targets name it.
class PageDestinations {
public:
    PageDestinations(const BookToc &toc, const FirstPages &pages, PageSource source);
    ~PageDestinations();
    PageDestinations(const PageDestinations &) = delete;
    PageDestinations &operator=(const PageDestinations &) = delete;
    // The output page `target` goes to as a bookmark, or -1.
    int of(const QString &target);
    // The first output page among what `target` alone shows, or -1.
    int alone(const QString &target);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The output page each entry of `toc` goes to, or -1 when it has none:
// - a target that is itself a source file: its page in `pages`;
// - a target that is a page of the spine: the first source file that gave
//   an output page, in that page and the pages after it, in order;
// - any other page: the first such source file in that page alone.
std::vector<int> toc_destinations(const BookToc &toc, const FirstPages &pages, PageSource source);
// The same for any entries that go to pages of that book (its page list).
std::vector<int> entry_destinations(const std::vector<TocEntry> &entries, PageDestinations &destinations);

// The output page of each page of the spine, or -1: the first source file
// that gave an output page in that page alone (a page that shows none
// takes nothing of the pages after it).
std::vector<int> spine_destinations(const BookToc &toc, PageDestinations &destinations);

// Adds the outline of `toc` to `pdf`, whose pages are those of `pages`,
// and makes the document open with it shown. Entries without a destination
// are left out, their children taking their place; nesting deeper than
// MAX_TOC_DEPTH goes on at that depth. Nothing is added when no entry has
// a destination. Returns a digest of what was added (empty for nothing).
QByteArray add_outline(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageSource source);
// The same, finding the pages with `destinations` (made for `toc` and
// `pages`), which other users may share.
QByteArray add_outline(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageDestinations &destinations);

// A document identifier `id` made to tell apart documents that differ in
// their outline (its digest from add_outline) or language as well; `id`
// itself when there is neither.
QByteArray document_id_with(const QByteArray &id, const QByteArray &outline, const PdfInfo &info);

}  // namespace engine

}  // namespace epub2pdf

// A book's table of contents and reading order, read from its package
// document, its navigation document or its NCX.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace epub2pdf {

namespace engine {

// What is read of a table of contents, whatever a book holds: the first
// MAX_TOC_ENTRIES entries in document order (real books have a few hundred
// at most). Deeper nesting than MAX_TOC_DEPTH levels is flattened when the
// outline is made; labels are cut to MAX_TOC_LABEL characters.
constexpr int MAX_TOC_ENTRIES = 10000;
constexpr int MAX_TOC_DEPTH = 16;
constexpr int MAX_TOC_LABEL = 256;

struct TocEntry {
    QString title;   // the label, white space collapsed, at most MAX_TOC_LABEL characters
    QString target;  // path of the file the entry links to, fragment cut; empty without a link
    int parent = -1;  // index of the entry it is nested in, -1 at the top
};

// Where a page of the reading order is meant to stand when two pages are
// shown side by side: the spine item's page-spread-left, -right or -center
// (also with the rendition prefix).
enum class SpreadSide : unsigned char { None, Left, Right, Center };

struct SpinePlace {
    SpreadSide side = SpreadSide::None;
    // rendition:spread is "none" for this page (the book's own value, or
    // the item's rendition:spread-* override): it is not to be paired.
    bool no_spread = false;
};

struct BookToc {
    // In document order, so that an entry comes after the one it is nested in.
    std::vector<TocEntry> entries;
    // Paths of the reading order's pages, in order.
    QStringList spine;
    // The place of each page of `spine`, at the same index.
    std::vector<SpinePlace> spine_places;
    // The page list (the printed pages), in document order: each entry's
    // label and target, at most MAX_TOC_ENTRIES entries; parent is -1.
    std::vector<TocEntry> page_list;
};

// The table of contents of the book whose package document is `opffile`:
// the "toc" nav of the navigation document (the manifest item with the
// property "nav") or, when there is none or it has no entry, the navMap of
// the NCX (the item the spine's toc attribute names, else the item of type
// application/x-dtbncx+xml); the spine's pages with their spread sides;
// the page list of the same navigation document ("page-list" nav) or, when
// it has none with an entry, the pageList of the NCX. Never fails: a
// document that cannot be read gives no entries, with a log line. Throws
// only Cancelled.
BookToc read_book_toc(const QString &opffile);

// The entries of a navigation document's "toc" nav and of an NCX's navMap.
// Throw std::runtime_error when the document cannot be read.
std::vector<TocEntry> read_nav_toc(const QString &navfile);
std::vector<TocEntry> read_ncx_toc(const QString &ncxfile);

// The entries of a navigation document's "page-list" nav and of an NCX's
// pageList (label: the navLabel's text, else the pageTarget's value). Throw
// std::runtime_error when the document cannot be read.
std::vector<TocEntry> read_nav_page_list(const QString &navfile);
std::vector<TocEntry> read_ncx_page_list(const QString &ncxfile);

// A label as bookmarks show it: white space collapsed and trimmed; beyond
// MAX_TOC_LABEL characters cut at a character boundary and ended with "…".
QString toc_label(const QString &text);

}  // namespace engine

}  // namespace epub2pdf

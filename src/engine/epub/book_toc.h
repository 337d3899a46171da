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

struct BookToc {
    // In document order, so that an entry comes after the one it is nested in.
    std::vector<TocEntry> entries;
    // Paths of the reading order's pages, in order.
    QStringList spine;
};

// The table of contents of the book whose package document is `opffile`:
// the "toc" nav of the navigation document (the manifest item with the
// property "nav") or, when there is none or it has no entry, the navMap of
// the NCX (the item the spine's toc attribute names, else the item of type
// application/x-dtbncx+xml); and the spine's pages. Never fails: a
// document that cannot be read gives no entries, with a log line. Throws
// only Cancelled.
BookToc read_book_toc(const QString &opffile);

// The entries of a navigation document's "toc" nav and of an NCX's navMap.
// Throw std::runtime_error when the document cannot be read.
std::vector<TocEntry> read_nav_toc(const QString &navfile);
std::vector<TocEntry> read_ncx_toc(const QString &ncxfile);

// A label as bookmarks show it: white space collapsed and trimmed; beyond
// MAX_TOC_LABEL characters cut at a character boundary and ended with "…".
QString toc_label(const QString &text);

}  // namespace engine

}  // namespace epub2pdf

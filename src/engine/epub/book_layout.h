// How the PDF's pages are shown: side by side as the book pairs them
// (/PageLayout), and the book's printed page numbers (/PageLabels).
#pragma once

#include "engine/epub/book_outline.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QPDF;

namespace epub2pdf {

enum class Layout;

namespace engine {

struct BookToc;

// The catalog's /PageLayout: none, pairs from the first page on (odd pages
// on the left in a left-to-right book), or the first page alone and then
// pairs.
enum class PdfLayout { Single, TwoPageLeft, TwoPageRight };

// The layout chosen for a book, and how well it fits the book's sides.
struct LayoutChoice {
    PdfLayout layout = PdfLayout::Single;
    int declared = 0;    // pages with a side that count
    int mismatched = 0;  // of those, pages the chosen layout puts on the other side
    int first_mismatch = -1;  // 0-based page of the first of them
};

// Chooses the layout for a book whose spine pages landed on `spine_pages`
// (spine_destinations, -1: no page). A page's side counts once, for the
// first spine page that landed on it; with `Auto`, not for a page whose
// spread is "none". In a left-to-right book a left page stands first in its
// pair and a right page second; in a right-to-left book the other way
// round. The layout that puts more of them where the book wants them wins;
// with `Auto`, a tie (no sides at all, or as many for one as for the
// other) keeps one page at a time; with `Spreads` it gives TwoPageRight,
// and `Single` always gives Single.
LayoutChoice choose_layout(const BookToc &toc, const std::vector<int> &spine_pages, bool rtl, Layout option);

// One range of page labels: from 0-based `page` on, `prefix` followed by
// the number `start` (then start + 1, ...) in `style`: 'D' decimal, 'r'
// lower-case roman, 'R' upper-case roman, 0 none (every page of the range
// is labelled `prefix` alone).
struct LabelRange {
    int page = 0;
    QString prefix;
    char style = 'D';
    int start = 1;
    bool operator==(const LabelRange &other) const
    {
        return page == other.page && prefix == other.prefix && style == other.style && start == other.start;
    }
};

// The ranges that give each of `page_count` pages its label in `labels`
// (a null or empty text: the page has no label of its own). A label that
// ends in a number (decimal without leading zeros, or roman of one case
// after nothing or a character that is no letter) starts numbering that
// the following unlabelled pages continue; after another label, they are
// numbered by their place in the document. A label the numbering already
// gives starts no range. The first range is at page 0.
std::vector<LabelRange> label_ranges(const std::vector<QString> &labels, int page_count);

// The label text of `page` under `ranges`.
QString label_text(const std::vector<LabelRange> &ranges, int page);

// Adds to `pdf` (pages as in `pages`, found by `destinations`, made for
// `toc` and `pages`) the /PageLayout chosen for `toc` (the document then
// claims PDF 1.5; a warning is logged when some of the book's sides fall
// on the other side, or when both layouts fit as well and none is
// written) and the /PageLabels of its page list: each entry names the page
// a bookmark to its target would go to (the first entry wins). Labels that
// a viewer would show anyway (1, 2, 3, ...) are not written. Returns a
// digest of what was added (empty for nothing).
QByteArray add_book_layout(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageDestinations &destinations,
                           bool rtl, Layout option);

}  // namespace engine

}  // namespace epub2pdf

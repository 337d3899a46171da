/*
 * Adds to a finished PDF's catalog how its pages pair up in two-page view and which labels they
 * carry. For the pairing, the sides that the book declares for its spine items are matched with
 * the pages they landed on, and the layout that suits more of them wins. For the labels, the page
 * list's titles are put on their pages and then folded into ranges, a new one starting only where
 * the numbering of the last does not give the label. Page numbers are counted from 0 throughout
 * and turned into 1-based ones only for people to read. What was added is also returned as text,
 * empty when nothing was.
 */
#include "engine/epub/book_layout.h"

#include "engine/cancel.h"
#include "engine/epub/book_toc.h"
#include "engine/epub2pdf.h"
#include "engine/failure.h"

#include <QCryptographicHash>
#include <QSet>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>

namespace epub2pdf {

namespace engine {

namespace {

// Numbers beyond these are not continued: no printed book has them, and
// the labels stay exact.
constexpr int MAX_DECIMAL_LABEL = 999999999;
// The largest value that roman() writes without four "m" in a row.
constexpr int MAX_ROMAN_LABEL = 3999;

// Takes the largest step that still fits, again and again, so the table must stay in falling order
// with the pairs like "cm" between the single digits. 1994 gives "m", "cm", "xc", "iv". Zero or
// less gives an empty string.
QString roman(int value, bool upper)
{
    static const struct {
        int value;
        const char *digits;
    } steps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},   {5, "v"},    {4, "iv"},  {1, "i"}};
    QString out;
    for (const auto &step : steps) {
        while (value >= step.value) {
            out += QLatin1String(step.digits);
            value -= step.value;
        }
    }
    return upper ? out.toUpper() : out;
}

// The value of a roman numeral written as roman() writes it, or 0 ("iiii"
// and "vx" are no numbers a viewer would write back).
int roman_value(const QString &digits)
{
    const QString lower = digits.toLower();
    auto digit = [](QChar c) {
        switch (c.unicode()) {
        case 'i': return 1;
        case 'v': return 5;
        case 'x': return 10;
        case 'l': return 50;
        case 'c': return 100;
        case 'd': return 500;
        case 'm': return 1000;
        default: return 0;
        }
    };
    int value = 0;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const int v = digit(lower.at(i));
        if (v == 0)
            return 0;
        const int next = i + 1 < lower.size() ? digit(lower.at(i + 1)) : 0;
        // A digit before a larger one is subtracted: "xiv" is 10 - 1 + 5 = 14.
        value += next > v ? -v : v;
    }
    // Writing the sum back and comparing rejects irregular spellings: "iix" adds up to 1 - 1 + 10
    // = 10, but 10 is written "x", so the result is 0.
    return value >= 1 && value <= MAX_ROMAN_LABEL && roman(value, false) == lower ? value : 0;
}

bool is_roman_letter(QChar c, bool upper)
{
    static const QString lower = QStringLiteral("ivxlcdm");
    static const QString capitals = QStringLiteral("IVXLCDM");
    return (upper ? capitals : lower).contains(c);
}

// A label as a range would give it: prefix, style and number.
LabelRange parse_label(const QString &label, int page)
{
    LabelRange range;
    range.page = page;
    // Decimal digits at the end, without a leading zero.
    qsizetype digits = label.size();
    while (digits > 0 && label.at(digits - 1) >= QLatin1Char('0') && label.at(digits - 1) <= QLatin1Char('9'))
        --digits;
    // A range writes its numbers without padding, so "A-012" could not be given back from the
    // number 12 and stays a plain prefix, while "A-12" splits into "A-" and 12. Nine digits at
    // most keep toInt() from overflowing.
    if (digits < label.size() && label.at(digits) != QLatin1Char('0') && label.size() - digits <= 9) {
        const int number = label.mid(digits).toInt();
        if (number >= 1 && number <= MAX_DECIMAL_LABEL) {
            range.prefix = label.left(digits);
            range.style = 'D';
            range.start = number;
            return range;
        }
    }
    // Roman numerals of one case at the end, standing alone.
    if (!label.isEmpty()) {
        const bool upper = label.back().isUpper();
        qsizetype at = label.size();
        while (at > 0 && is_roman_letter(label.at(at - 1), upper))
            --at;
        // The letter test keeps words whole: in "Civic" the scan stops after "C", which is a
        // letter, so "ivic" is not tried. Sixteen characters shut out no valid numeral, the
        // longest being 3888 with fifteen.
        if (at < label.size() && label.size() - at <= 16 && (at == 0 || !label.at(at - 1).isLetter())) {
            const int number = roman_value(label.mid(at));
            if (number > 0) {
                range.prefix = label.left(at);
                range.style = upper ? 'R' : 'r';
                range.start = number;
                return range;
            }
        }
    }
    // No number found: the whole label becomes the prefix, and each page in the range shows the
    // same text.
    range.prefix = label;
    range.style = 0;
    range.start = 1;
    return range;
}

// The label of the page `page - range.page` pages into `range`.
QString range_label(const LabelRange &range, int page)
{
    // Needs page >= range.page. A range from page 4 that starts at 1 gives page 6 the number 3.
    const int number = range.start + (page - range.page);
    switch (range.style) {
    case 'D': return range.prefix + QString::number(number);
    case 'r': return range.prefix + roman(number, false);
    case 'R': return range.prefix + roman(number, true);
    default: return range.prefix;
    }
}

// "1.7" -> 17; 0 when not a version.
int version_rank(const std::string &version)
{
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'));
    bool ok_major = false;
    bool ok_minor = false;
    const int major = parts.value(0).toInt(&ok_major);
    const int minor = parts.value(1).toInt(&ok_minor);
    // Two numeric parts are required, so "1" and "1.7.1" both give 0 and rank below every real
    // version.
    return ok_major && ok_minor && parts.size() == 2 ? major * 10 + minor : 0;
}

// The two-page layouts came with PDF 1.5: the document claims at least
// that (the writer takes the catalog's /Version as its least version).
void need_version_1_5(QPDF &pdf)
{
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle version = root.getKey("/Version");
    // The name comes with its slash, "/1.7", which is cut off before ranking.
    const std::string claimed = version.isName() ? version.getName().substr(1) : std::string();
    // Either the catalog or the file header claiming 1.5 is enough; a higher claim is never
    // lowered.
    if (version_rank(claimed) < 15 && version_rank(pdf.getPDFVersion()) < 15)
        root.replaceKey("/Version", QPDFObjectHandle::newName("/1.5"));
}

// Has no name for Single, which would come out as "/TwoPageRight": callers rule it out first.
const char *layout_name(PdfLayout layout)
{
    return layout == PdfLayout::TwoPageLeft ? "/TwoPageLeft" : "/TwoPageRight";
}

}  // namespace

// Counts, for both two-page layouts, how many declared sides come out right, and takes the better
// one. The result also tells how many pages still stand wrong and which is the first of them, for
// the caller's warning.
LayoutChoice choose_layout(const BookToc &toc, const std::vector<int> &spine_pages, bool rtl, Layout option)
{
    LayoutChoice choice;
    if (option == Layout::Single)
        return choice;
    // Pages that stand first in their pair as the book wants them.
    std::vector<std::pair<int, bool>> sides;
    QSet<int> taken;
    // The three lists run in parallel by spine index; the shortest sets the count so that none is
    // read past its end.
    const size_t n = std::min({size_t(toc.spine.size()), toc.spine_places.size(), spine_pages.size()});
    for (size_t k = 0; k < n; ++k) {
        const int page = spine_pages[k];
        if (page < 0 || taken.contains(page))
            continue;
        // Marked before the side is looked at: when several spine items land on one page, the
        // first decides, even if it declares no side.
        taken.insert(page);
        const SpinePlace &place = toc.spine_places[k];
        if (place.side != SpreadSide::Left && place.side != SpreadSide::Right)
            continue;
        // Only Auto respects no_spread; with Spreads asked for, these places count too.
        if (option == Layout::Auto && place.no_spread)
            continue;
        // The left page is read first, except in a right-to-left book, where the right one is:
        // Left with rtl gives false, Right with rtl gives true.
        sides.emplace_back(page, (place.side == SpreadSide::Left) != rtl);
    }
    // TwoPageLeft: pages 0, 2, 4, ... stand first; TwoPageRight: page 0
    // alone in the second place, then 1, 3, 5, ... first.
    int fit_left = 0;
    for (const auto &[page, first] : sides)
        if (first == (page % 2 == 0))
            ++fit_left;
    const int declared = int(sides.size());
    // A page's place flips between the two layouts, so a side that does not fit one fits the
    // other. With page 1 wanted first and page 2 second, fit_left is 0 and fit_right is 2.
    const int fit_right = declared - fit_left;
    choice.declared = declared;
    if (fit_left > fit_right)
        choice.layout = PdfLayout::TwoPageLeft;
    else if (fit_right > fit_left || option == Layout::Spreads)
        choice.layout = PdfLayout::TwoPageRight;
    else
        return choice;
    const bool left = choice.layout == PdfLayout::TwoPageLeft;
    choice.mismatched = left ? fit_right : fit_left;
    for (const auto &[page, first] : sides) {
        // The pages come in spine order, which need not be page order, so the smallest is looked
        // for. The inner comparison tells whether the page stands first in the chosen layout.
        if (first != ((page % 2 == 0) == left) && (choice.first_mismatch < 0 || page < choice.first_mismatch))
            choice.first_mismatch = page;
    }
    return choice;
}

// Page 0 always opens a range, since the list is still empty there; a PDF page label tree must
// begin at page 0. Labels "i", "ii", "iii", "1" give two ranges: lower roman from page 0 and
// decimal from page 3, each starting at 1.
std::vector<LabelRange> label_ranges(const std::vector<QString> &labels, int page_count)
{
    std::vector<LabelRange> ranges;
    for (int page = 0; page < page_count; ++page) {
        const QString label = size_t(page) < labels.size() ? labels[size_t(page)] : QString();
        if (label.isEmpty()) {
            // Numbering goes on; after a label without a number (or before
            // the first label), the page's place in the document.
            if (ranges.empty() || ranges.back().style == 0)
                ranges.push_back({page, QString(), 'D', page + 1});
            continue;
        }
        const LabelRange own = parse_label(label, page);
        // Compared as text, so a repeated label without a number also stays in its range.
        if (!ranges.empty() && range_label(ranges.back(), page) == label)
            continue;
        ranges.push_back(own);
    }
    return ranges;
}

QString label_text(const std::vector<LabelRange> &ranges, int page)
{
    const LabelRange *in = nullptr;
    // The ranges ascend by page, so the last one that matches is the one holding the page.
    for (const LabelRange &range : ranges)
        if (range.page <= page)
            in = &range;
    return in ? range_label(*in, page) : QString::number(page + 1);
}

QByteArray add_book_layout(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageDestinations &destinations,
                           bool rtl, Layout option)
{
    if (pages.isEmpty())
        return QByteArray();
    QPDFObjectHandle root = pdf.getRoot();
    QByteArray added;

    if (option != Layout::Single) {
        // The spine's pages are read only when a side is declared.
        const bool sided = std::any_of(toc.spine_places.cbegin(), toc.spine_places.cend(), [](const SpinePlace &place) {
            return place.side == SpreadSide::Left || place.side == SpreadSide::Right;
        });
        // Without a declared side the empty page list makes choose_layout count nothing, yet
        // Spreads still yields a layout.
        const LayoutChoice choice =
            choose_layout(toc, sided ? spine_destinations(toc, destinations) : std::vector<int>(), rtl, option);
        if (choice.layout == PdfLayout::Single && choice.declared > 0) {
            engine::warn(Failure{QString(), QString(), FailureKind::Other,
                                 QStringLiteral("of the book's %1 pages with a side, as many stand where it wants "
                                                "them with pairs from the first page on as with the first page "
                                                "alone; its pages are shown one at a time")
                                     .arg(choice.declared)},
                         QString(), QStringLiteral("Spreads: "));
        } else if (choice.layout != PdfLayout::Single) {
            if (choice.mismatched > 0)
                engine::warn(Failure{QString(), QString(), FailureKind::Other,
                                     QStringLiteral("%1 of the book's %2 pages with a side stand on the other side "
                                                    "in two-page view (%3), the first on page %4")
                                         .arg(choice.mismatched)
                                         .arg(choice.declared)
                                         .arg(QLatin1String(layout_name(choice.layout) + 1))
                                         .arg(choice.first_mismatch + 1)},
                             QString(), QStringLiteral("Spreads: "));
            root.replaceKey("/PageLayout", QPDFObjectHandle::newName(layout_name(choice.layout)));
            // Called only once a two-page layout is set, so other books keep their version.
            need_version_1_5(pdf);
            added += QByteArray("layout ") + layout_name(choice.layout) + '\n';
        }
    }

    if (!toc.page_list.empty()) {
        const std::vector<int> destination = entry_destinations(toc.page_list, destinations);
        const int page_count = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
        std::vector<QString> labels(size_t(std::max(page_count, 0)));
        for (size_t i = 0; i < toc.page_list.size(); ++i) {
            const int page = destination[i];
            // The first titled entry for a page wins; entries that lead to no page are passed
            // over.
            if (page >= 0 && page < page_count && labels[size_t(page)].isEmpty())
                labels[size_t(page)] = toc.page_list[i].title;
        }
        const std::vector<LabelRange> ranges = label_ranges(labels, page_count);
        // One range equal to a default LabelRange is not worth a label tree, and nothing is
        // reported as added.
        if (!(ranges.size() == 1 && ranges.front() == LabelRange())) {
            QPDFObjectHandle nums = QPDFObjectHandle::newArray();
            QCryptographicHash digest(QCryptographicHash::Md5);
            for (const LabelRange &range : ranges) {
                // The catalog gets /PageLabels only after the loop, so stopping here leaves no
                // half-built tree in it.
                check_cancel();
                QPDFObjectHandle label = QPDFObjectHandle::newDictionary();
                // Without /S a viewer shows the prefix alone. /St is left out at 1, its default in
                // PDF.
                if (range.style != 0)
                    label.replaceKey("/S", QPDFObjectHandle::newName(std::string("/") + range.style));
                if (!range.prefix.isEmpty())
                    label.replaceKey("/P", QPDFObjectHandle::newUnicodeString(range.prefix.toStdString()));
                if (range.style != 0 && range.start != 1)
                    label.replaceKey("/St", QPDFObjectHandle::newInteger(range.start));
                // A number tree's /Nums alternates key and value: the range's first page, then its
                // label dictionary, with the keys ascending.
                nums.appendItem(QPDFObjectHandle::newInteger(range.page));
                nums.appendItem(label);
                // Hashes all that defines a range, so the returned line keeps one length however
                // many ranges there are and changes with them.
                digest.addData(QStringLiteral("%1 %2 %3 ").arg(range.page).arg(int(range.style)).arg(range.start).toUtf8() +
                               range.prefix.toUtf8() + '\n');
            }
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            tree.replaceKey("/Nums", nums);
            root.replaceKey("/PageLabels", pdf.makeIndirectObject(tree));
            added += "labels " + digest.result().toHex() + '\n';
        }
    }
    return added;
}

}  // namespace engine

}  // namespace epub2pdf

// Books shown as their makers laid them out: the spreads a book declares as
// the PDF's two-page layout, its page list as the PDF's page labels, read
// back from the written PDF with qpdf.
#include "epubbuilder.h"
#include "logcapture.h"
#include "pagelist_fixtures.h"
#include "portable.h"

#include "engine/epub/book_layout.h"
#include "engine/epub/book_toc.h"
#include "engine/epub2pdf.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using epub2pdf::Layout;
using epub2pdf::engine::BookToc;
using epub2pdf::engine::LabelRange;
using epub2pdf::engine::PdfLayout;
using epub2pdf::engine::SpinePlace;
using epub2pdf::engine::SpreadSide;

// Lets the columns of choice_data() carry these two enums. The macro has to stand at global scope,
// outside the namespaces the types belong to.
Q_DECLARE_METATYPE(epub2pdf::Layout)
Q_DECLARE_METATYPE(epub2pdf::engine::PdfLayout)

namespace {

// A small RGB picture that `n` tells apart.
QByteArray picture(int n)
{
    // The width depends on n (picture 1 is 11 by 8, picture 2 is 12 by 8), so two pictures differ
    // in size as well as in samples and are not taken for a repeat of each other.
    const int width = 10 + n;
    const int height = 8;
    QByteArray samples(width * height * 3, '\0');
    // Three samples a pixel, each cut to one byte; for n = 1 they run 31, 38, 45 and so on.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 7 + n * 31) & 0xff);
    return pngBytes(width, height, 2, 8, samples);
}

QString img(int n)
{
    // The path is relative to the pages in xhtml/, a sibling of images/.
    return QStringLiteral("<img src=\"../images/p%1.png\" alt=\"\"/>").arg(n);
}

// A picture book: images/p1.png .. pN.png in the manifest, then one spine
// page xhtml/sK.xhtml for each of `shown`, page K showing picture
// shown[K - 1] (0: a page of text).
struct Comic {
    EpubBuilder book;
    PackageDescription package;

    // The pictures enter the manifest before the pages and in number order, which fixes the order
    // of the PDF's pages; `shown` only sets the spine. Comic(3, {1, 0, 2, 3}) has three pictures
    // and four spine pages, the second of them text. The package is only filled here and written
    // in bytes(), so a caller may still change its fields.
    Comic(int pictures, const QList<int> &shown)
    {
        book.addContainer();
        for (int n = 1; n <= pictures; ++n) {
            book.add(QStringLiteral("OEBPS/images/p%1.png").arg(n), picture(n));
            package.item(QStringLiteral("images/p%1.png").arg(n));
        }
        for (int k = 1; k <= shown.size(); ++k) {
            const int n = shown.at(k - 1);
            book.add(QStringLiteral("OEBPS/xhtml/s%1.xhtml").arg(k), xhtmlPage(n > 0 ? img(n) : "<p>text</p>"));
            package.page(QStringLiteral("xhtml/s%1.xhtml").arg(k));
        }
    }
    // One picture a page.
    explicit Comic(int pages) : Comic(pages, range(pages)) {}

    // The numbers 1 to n, counted from 1 as the pictures are: range(3) is 1, 2, 3, so page K shows
    // picture K.
    static QList<int> range(int n)
    {
        QList<int> out;
        for (int i = 1; i <= n; ++i)
            out.append(i);
        return out;
    }

    // Adds the navigation document with the given nav elements. Call it before bytes(), which
    // writes the manifest that has to list it.
    Comic &nav(const QString &navs)
    {
        book.add("OEBPS/nav.xhtml", navDocument(navs));
        package.item("nav.xhtml", "nav");
        return *this;
    }

    // Writes the package document last, with whatever the caller has set in `package` by then:
    // spine properties, direction, metas, prefixes. Call it once for a Comic, as each call adds
    // content.opf to the builder again.
    QByteArray bytes()
    {
        book.add("OEBPS/content.opf", makePackage(package));
        return book.bytes();
    }
};

// A page-list nav: each pair is a target and its label.
QString pageList(const QList<QPair<QString, QString>> &entries)
{
    QString lis;
    // The two-argument arg() fills both places in one pass, so a percent sign in a target or label
    // is not taken for a place marker. Only the label is escaped; targets must already be fit for
    // an attribute.
    for (const auto &entry : entries)
        lis += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(entry.first, entry.second.toHtmlEscaped());
    return "<nav epub:type=\"page-list\"><ol>" + lis + "</ol></nav>";
}

// An NCX whose pageList has one pageTarget per entry (target, label; an
// empty label gives the value attribute only).
QByteArray ncxPageList(const QList<QPair<QString, QString>> &entries)
{
    QString targets;
    int order = 1;
    for (const auto &entry : entries) {
        // Without a label the navLabel element is left out altogether, so that a reader has only
        // the value attribute to go by.
        const QString label = entry.second.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<navLabel><text>%1</text></navLabel>").arg(entry.second);
        // The single arg() calls fill the lowest marker left: first both %1 with the order, then
        // %2 with the value. The value is the order plus 100, so it cannot be mistaken for a
        // page's place: the third entry has value 103.
        targets += QStringLiteral("<pageTarget id=\"pt%1\" type=\"normal\" value=\"%2\" playOrder=\"%1\">%3"
                                  "<content src=\"%4\"/></pageTarget>\n")
                       .arg(order)
                       .arg(order + 100)
                       .arg(label, entry.first);
        ++order;
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                          "<head/>\n<docTitle><text>Book</text></docTitle>\n"
                          "<navMap><navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>Start</text></navLabel>"
                          "<content src=\"xhtml/s1.xhtml\"/></navPoint></navMap>\n"
                          "<pageList>\n%1</pageList>\n</ncx>\n")
        .arg(targets)
        .toUtf8();
}

SpreadSide side_of(QChar c)
{
    // Reads the one-letter sides of choice_data(); '-' and any other character mean no side.
    switch (c.unicode()) {
    case 'L': return SpreadSide::Left;
    case 'R': return SpreadSide::Right;
    case 'C': return SpreadSide::Center;
    default: return SpreadSide::None;
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test and calls it once for every row of the slot with the
// same name and _data. All tests share one temporary folder, where each conversion overwrites
// book.epub, so a PDF has to be read back before the next conversion to its name.
class TestBookLayout : public QObject {
    Q_OBJECT

private:
    // Removed with its content when the test object goes. initTestCase() checks it first, and a
    // failure there keeps the other tests from running.
    QTemporaryDir work_;

    QString path(const QString &name) const { return work_.filePath(name); }

    // Writes the book, converts it and reads the PDF back. The outcome of the conversion itself is
    // not looked at here: callers check `ok` of the result. The input is always book.epub, the
    // name that spreads() expects in warnings.
    PdfReadback convert(const QByteArray &book, const QString &out_name = QStringLiteral("out.pdf"))
    {
        const QString in = path("book.epub");
        const QString out = path(out_name);
        // Without this, a conversion that writes nothing would be judged by the PDF of an earlier
        // row.
        QFile::remove(out);
        if (!writeFile(in, book))
            qFatal("cannot write the book");
        // The qualified name is needed, since the member function hides the converter's own
        // convert() here.
        epub2pdf::convert(in, out);
        return readPdf(out);
    }

private slots:
    void initTestCase() { QVERIFY(work_.isValid()); }

    // Spine declarations and directions, as the written PDF asks a viewer
    // to show them.
    void spreads_data()
    {
        // Each row below streams its values in the order of these columns. A book is stored as
        // finished EPUB bytes, so it must be complete when its row is added.
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<QString>("layout");     // the catalog's /PageLayout, empty: none
        QTest::addColumn<QString>("direction");  // /Direction
        QTest::addColumn<QString>("warning");    // the start of the one warning (BOOK: the book), empty: none

        // A picture book whose spine pages take `properties` in order. With `pictures` at 0 it
        // gets one page for each property. The Comic comes back by value, so that a row can change
        // its package before calling bytes().
        auto sided = [](const QStringList &properties, const QString &direction = QString(), int pictures = 0) {
            Comic c(pictures > 0 ? pictures : int(properties.size()));
            c.package.spineProperties = properties;
            c.package.direction = direction;
            return c;
        };
        // Page 1 stands alone on the right, then 2 and 3, 4 and 5 face each other: every odd page
        // is on the right, which is TwoPageRight.
        const QStringList cover_first = {"page-spread-right", "page-spread-left", "page-spread-right",
                                         "page-spread-left", "page-spread-right"};
        // Pages 1 and 2, 3 and 4 face each other, with the odd pages on the left: TwoPageLeft.
        const QStringList pairs_first = {"page-spread-left", "page-spread-right", "page-spread-left",
                                         "page-spread-right"};
        QTest::newRow("ltr: cover alone on the right, then pairs")
            << sided(cover_first).bytes() << "/TwoPageRight" << "" << "";
        QTest::newRow("ltr: pairs from the first page") << sided(pairs_first).bytes() << "/TwoPageLeft" << "" << "";
        // In a right-to-left book the right page comes first in its pair.
        const QStringList rtl_cover = {"page-spread-left", "page-spread-right", "page-spread-left",
                                       "page-spread-right", "page-spread-left"};
        // Read from right to left, 1 and 2 already form a pair. The expected layout is TwoPageLeft
        // although page 1 is on the right: with /R2L the sides of both layouts are mirrored, so
        // TwoPageRight stands for a first page alone in either direction.
        const QStringList rtl_pairs = {"page-spread-right", "page-spread-left", "page-spread-right",
                                       "page-spread-left"};
        QTest::newRow("rtl: cover alone on the left, then pairs")
            << sided(rtl_cover, "rtl").bytes() << "/TwoPageRight" << "/R2L" << "";
        QTest::newRow("rtl: pairs from the first page")
            << sided(rtl_pairs, "rtl").bytes() << "/TwoPageLeft" << "/R2L" << "";
        // The sides that mean a cover alone from left to right mean pairs from the first page
        // here: right and left, right and left, then page 5 by itself.
        QTest::newRow("ltr sides read as rtl") << sided(cover_first, "rtl").bytes() << "/TwoPageLeft" << "/R2L" << "";
        {
            // The rendition prefix counts without being declared in the package.
            Comic c = sided({"rendition:page-spread-right", "rendition:page-spread-left", "rendition:page-spread-right"});
            QTest::newRow("rendition prefix") << c.bytes() << "/TwoPageRight" << "" << "";
        }
        {
            // r: is bound to the rendition vocabulary and counts, x: is bound to another and does
            // not. Were the third page's x: side read, it would ask for the right where
            // TwoPageLeft puts page 3 on the left, and the row would see a warning.
            Comic c = sided({"r:page-spread-left", "r:page-spread-right", "x:page-spread-right"});
            c.package.prefix = "r: http://www.idpf.org/vocab/rendition/# x: http://example.com/other#";
            QTest::newRow("prefix declared for the rendition vocabulary")
                << c.bytes() << "/TwoPageLeft" << "" << "";
        }
        {
            // None of the three properties is a side, so the book declares nothing and the PDF
            // gets no layout, without a warning.
            Comic c = sided({"x:page-spread-right", "x:page-spread-left", "x:page-spread-right"});
            c.package.prefix = "x: http://example.com/other#";
            QTest::newRow("prefix of another vocabulary") << c.bytes() << "" << "" << "";
        }
        // None of these values turns the declared spreads off, not even portrait or auto: the
        // layout is the same as without the meta.
        for (const char *value : {"landscape", "both", "auto", "portrait"}) {
            Comic c = sided(cover_first);
            c.package.metas = {{"rendition:layout", "pre-paginated"}, {"rendition:spread", value}};
            QTest::newRow(qPrintable(QStringLiteral("rendition:spread %1").arg(value)))
                << c.bytes() << "/TwoPageRight" << "" << "";
        }
        {
            // The book's "none" drops the two-page layout, but the reading direction is still
            // written.
            Comic c = sided(cover_first, "rtl");
            c.package.metas = {{"rendition:spread", "none"}};
            QTest::newRow("rendition:spread none") << c.bytes() << "" << "/R2L" << "";
        }
        {
            // The items' own spread overrides the book's.
            QStringList properties;
            // Properties of one item are separated by a space, so each page keeps its side and
            // gains a spread of its own.
            for (const QString &p : cover_first)
                properties.append(p + " rendition:spread-both");
            Comic c = sided(properties);
            c.package.metas = {{"rendition:spread", "none"}};
            QTest::newRow("spread none, items spread-both") << c.bytes() << "/TwoPageRight" << "" << "";
            // The reverse case: the book says nothing of spreads, and its items refuse them one by
            // one.
            Comic d = sided({"page-spread-right rendition:spread-none", "page-spread-left rendition:spread-none",
                             "page-spread-right rendition:spread-none"});
            QTest::newRow("items spread-none") << d.bytes() << "" << "" << "";
        }
        // Empty properties still count as pages: three pages, none with a side.
        QTest::newRow("no sides") << sided({"", "", ""}).bytes() << "" << "" << "";
        QTest::newRow("rtl, no sides") << sided({"", "", ""}, "rtl").bytes() << "" << "/R2L" << "";
        // A centre page is neither left nor right, so it speaks for no two-page layout.
        QTest::newRow("centre pages only")
            << sided({"rendition:page-spread-center", "rendition:page-spread-center"}).bytes() << "" << "" << "";
        // Only the first and the fourth page say; both fit the cover alone.
        QTest::newRow("some pages with a side")
            << sided({"page-spread-right", "", "", "page-spread-left"}).bytes() << "/TwoPageRight" << "" << "";
        {
            // s2 shows no picture: its side says nothing of a page.
            Comic c(3, {1, 0, 2, 3});
            // The pictures come from s1, s3 and s4, so pages 1 to 3 are right, left, right and fit
            // TwoPageRight. The left side of s2 must not be counted.
            c.package.spineProperties = {"page-spread-right", "page-spread-left", "page-spread-left", "page-spread-right"};
            QTest::newRow("a page of text between") << c.bytes() << "/TwoPageRight" << "" << "";
        }
        {
            // s4 shows p2 again, which is dropped: s5 and s6 land one page
            // early, so the pairs after it are off by one.
            Comic c(5, {1, 2, 3, 2, 4, 5});
            // The sides that count are right, left, right for pages 1 to 3, then right for page 4
            // (s5) and left for page 5 (s6). TwoPageRight fits the first three and misses the last
            // two; TwoPageLeft would miss three.
            c.package.spineProperties = {"page-spread-right", "page-spread-left", "page-spread-right",
                                         "page-spread-left", "page-spread-right", "page-spread-left"};
            QTest::newRow("a repeated picture dropped")
                << c.bytes() << "/TwoPageRight" << ""
                << "Spreads: BOOK: 2 of the book's 5 pages with a side stand on the other side in two-page view "
                   "(TwoPageRight), the first on page 4";
        }
        // Two left sides on pages 1 and 2: each layout fits one of them. With no majority, no
        // layout is written and a warning says so.
        QTest::newRow("both layouts fit as well")
            << sided({"page-spread-left", "page-spread-left"}).bytes() << "" << ""
            << "Spreads: BOOK: of the book's 2 pages with a side, as many";
        {
            // Pages come in the manifest's order: the spine's sides count
            // where its pages landed.
            Comic c(6, {2, 1, 3, 4, 5, 6});
            // s1 shows p2 and s2 shows p1, so page 1 is to be right and page 2 left, while pages 3
            // to 6 run left, right, left, right. TwoPageLeft fits these four and misses the first
            // two.
            c.package.spineProperties = {"page-spread-left", "page-spread-right", "page-spread-left",
                                         "page-spread-right", "page-spread-left", "page-spread-right"};
            QTest::newRow("spine order unlike the pages'")
                << c.bytes() << "/TwoPageLeft" << ""
                << "Spreads: BOOK: 2 of the book's 6 pages with a side stand on the other side in two-page view "
                   "(TwoPageLeft), the first on page 1";
        }
    }

    void spreads()
    {
        QFETCH(QByteArray, book);
        QFETCH(QString, layout);
        QFETCH(QString, direction);
        QFETCH(QString, warning);
        // Every warning names its book, as a batch's lines interleave.
        warning.replace(QStringLiteral("BOOK"), shown_path(path("book.epub")));
        // Has to stand before the conversion, whose warnings it collects.
        LogCapture log;
        const PdfReadback r = convert(book);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.page_layout, layout);
        // Compares the direction for every row, so a left-to-right book must also come out without
        // a /Direction.
        QCOMPARE(r.direction, direction);
        // Two-page layouts are of PDF 1.5; a picture book is 1.3 otherwise.
        QCOMPARE(r.version, layout.isEmpty() ? QStringLiteral("1.3") : QStringLiteral("1.5"));
        QVERIFY(!r.pages.isEmpty());
        const QStringList warnings = log.warnings();
        if (warning.isEmpty()) {
            QCOMPARE(warnings, QStringList());
        } else {
            // Exactly one warning, however many pages are off. Only its start is compared, so a
            // row may leave out the rest of the wording.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        }
    }

    // A book of page files: each side counts at the first page of its
    // page file (f1 has two pages, so the right page x2 lands on page 3).
    void pageFileSpreads()
    {
        // The PDF has four pages: two from f1, one each from f2 and f3. The spine has three, so a
        // spine page's number is not its page's number.
        EpubBuilder b;
        b.addContainer();
        PackageDescription package;
        for (int k = 1; k <= 3; ++k) {
            b.add(QStringLiteral("OEBPS/xhtml/x%1.xhtml").arg(k), imgPage(QStringLiteral("../pdf/f%1.pdf").arg(k)));
            package.page(QStringLiteral("xhtml/x%1.xhtml").arg(k));
        }
        package.spineProperties = {"page-spread-right", "page-spread-right", "page-spread-left"};
        package.direction = "ltr";
        b.add("OEBPS/pdf/f1.pdf", makePdf({QSize(100, 200), QSize(101, 200)}, "f1"));
        b.add("OEBPS/pdf/f2.pdf", makePdf({QSize(102, 200)}, "f2"));
        b.add("OEBPS/pdf/f3.pdf", makePdf({QSize(103, 200)}, "f3"));
        package.item("nav.xhtml", "nav");
        b.add("OEBPS/nav.xhtml", navDocument(pageListNav({"xhtml/x1.xhtml", "xhtml/x2.xhtml", "xhtml/x3.xhtml"})));
        b.add("OEBPS/content.opf", makePackage(package));
        const PdfReadback r = convert(b.bytes());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 4);
        // Pages 0 (right), 2 (right), 3 (left): the first page alone fits
        // page 0 and page 3; pairs from the first page fit page 2 only.
        QCOMPARE(r.page_layout, QStringLiteral("/TwoPageRight"));
        // Compared as text, which orders versions such as 1.5 and 1.7 rightly; a later version
        // than 1.5 passes too.
        QVERIFY2(r.version >= QStringLiteral("1.5"), qPrintable(r.version));
        // Page 2 is the second page of f1 and counts on from 1; the label of x2 then starts at 2
        // again on page 3.
        QCOMPARE(r.page_labels, (QStringList{"1", "2", "2", "3"}));
    }

    // The choice for each option, from sides at pages as they landed.
    void choice_data()
    {
        // `sides` and `pages` run in parallel, one place for each spine page; pages are counted
        // from 0. `mismatched` is the number of sides that the chosen layout does not honour.
        QTest::addColumn<QString>("sides");  // one letter per spine page: L, R, C or - (none)
        QTest::addColumn<QList<int>>("pages");  // where each spine page landed (-1: none)
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("no_spread");  // the book's rendition:spread is none
        QTest::addColumn<Layout>("option");
        QTest::addColumn<PdfLayout>("layout");
        QTest::addColumn<int>("mismatched");

        const QList<int> four = {0, 1, 2, 3};
        QTest::newRow("auto, cover first") << "RLRL" << four << false << false << Layout::Auto << PdfLayout::TwoPageRight << 0;
        // The option Single wins over sides that fit a two-page layout perfectly, and none of them
        // counts as mismatched.
        QTest::newRow("single") << "RLRL" << four << false << false << Layout::Single << PdfLayout::Single << 0;
        QTest::newRow("spreads, declared pairs") << "LRLR" << four << false << false << Layout::Spreads
                                                 << PdfLayout::TwoPageLeft << 0;
        // Asked for spreads without any side to go by, the choice is a first page alone; the row
        // after shows that Auto stays with single pages.
        QTest::newRow("spreads, nothing declared") << "----" << four << false << false << Layout::Spreads
                                                   << PdfLayout::TwoPageRight << 0;
        QTest::newRow("auto, nothing declared") << "----" << four << false << false << Layout::Auto << PdfLayout::Single << 0;
        QTest::newRow("auto, spread none") << "RLRL" << four << false << true << Layout::Auto << PdfLayout::Single << 0;
        QTest::newRow("spreads, spread none: the sides still pair")
            << "LRLR" << four << false << true << Layout::Spreads << PdfLayout::TwoPageLeft << 0;
        // Page 0 and page 1 both want the left, so each layout misses one. Auto writes no layout
        // for such a book, but Spreads has to settle on one and takes TwoPageRight.
        QTest::newRow("spreads, a tie") << "LL" << QList<int>{0, 1} << false << false << Layout::Spreads
                                        << PdfLayout::TwoPageRight << 1;
        QTest::newRow("rtl cover first") << "LRLR" << four << true << false << Layout::Auto << PdfLayout::TwoPageRight << 0;
        // Four of the five sides fit TwoPageRight. The last one, left on page 4, does not and is
        // the one mismatch.
        QTest::newRow("most win") << "RLRLL" << QList<int>{0, 1, 2, 3, 4} << false << false << Layout::Auto
                                  << PdfLayout::TwoPageRight << 1;
        // Two spine pages on one page: the first one's side counts.
        QTest::newRow("one page, two sides") << "RLLR" << QList<int>{0, 1, 1, 2} << false << false << Layout::Auto
                                             << PdfLayout::TwoPageRight << 0;
        // Only the second and fourth spine pages landed: left on page 0 and right on page 1, a
        // pair. The two right sides at -1 are neither counted nor reported as mismatched.
        QTest::newRow("pages that landed nowhere") << "RLRR" << QList<int>{-1, 0, -1, 1} << false << false << Layout::Auto
                                                   << PdfLayout::TwoPageLeft << 0;
    }

    // Fills a BookToc by hand, so the choice is tested without a conversion. `spine` and
    // `spine_places` must grow together, as the place at an index belongs to the spine page at
    // that index.
    void choice()
    {
        QFETCH(QString, sides);
        QFETCH(QList<int>, pages);
        QFETCH(bool, rtl);
        QFETCH(bool, no_spread);
        QFETCH(Layout, option);
        QFETCH(PdfLayout, layout);
        QFETCH(int, mismatched);
        BookToc toc;
        for (int i = 0; i < sides.size(); ++i) {
            toc.spine.append(QStringLiteral("s%1.xhtml").arg(i));
            SpinePlace place;
            place.side = side_of(sides.at(i));
            // The book's setting is put on each place, as choose_layout() is given no separate
            // value for the whole book.
            place.no_spread = no_spread;
            toc.spine_places.push_back(place);
        }
        const auto choice = epub2pdf::engine::choose_layout(toc, std::vector<int>(pages.cbegin(), pages.cend()), rtl, option);
        QCOMPARE(choice.layout, layout);
        QCOMPARE(choice.mismatched, mismatched);
    }

    // Page lists, as a viewer shows the labels of the written PDF.
    void labels_data()
    {
        // `written` is false where the labels are just 1, 2, 3: a viewer shows these by itself, so
        // the PDF is to carry no /PageLabels.
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<QStringList>("labels");  // of each page
        QTest::addColumn<bool>("written");        // the catalog has /PageLabels

        // A book of `pages` pictures whose navigation document holds a one-entry table of contents
        // besides the page list, so the reader has to tell the two navs apart.
        auto listed = [](int pages, const QList<QPair<QString, QString>> &entries) {
            Comic c(pages);
            c.nav(tocNav({{"Start", "xhtml/s1.xhtml", {}}}) + pageList(entries));
            return c.bytes();
        };
        // The fragment in the fourth target does not matter: the entry labels the page that s4
        // became.
        QTest::newRow("roman, then decimal")
            << listed(6, {{"xhtml/s1.xhtml", "i"}, {"xhtml/s2.xhtml", "ii"}, {"xhtml/s3.xhtml", "1"},
                          {"xhtml/s4.xhtml#p2", "2"}, {"xhtml/s5.xhtml", "3"}, {"xhtml/s6.xhtml", "4"}})
            << QStringList{"i", "ii", "1", "2", "3", "4"} << true;
        // "Cover" has no number to count on from, so page 2 shows its place, 2. Page 3 starts at 1
        // and pages 4 and 5 follow; the entry 4 on page 6 agrees with the count, and page 7 goes
        // on to 5.
        QTest::newRow("numbers continued between entries")
            << listed(7, {{"xhtml/s1.xhtml", "Cover"}, {"xhtml/s3.xhtml", "1"}, {"xhtml/s6.xhtml", "4"}})
            << QStringList{"Cover", "2", "1", "2", "3", "4", "5"} << true;
        QTest::newRow("upper-case roman, and before the first entry")
            << listed(5, {{"xhtml/s3.xhtml", "IV"}}) << QStringList{"1", "2", "IV", "V", "VI"} << true;
        // Text before the number is kept while the number counts: page 4 has no entry and follows
        // p.3 as p.4.
        QTest::newRow("a prefix")
            << listed(4, {{"xhtml/s2.xhtml", "p.2"}, {"xhtml/s3.xhtml", "p.3"}})
            << QStringList{"1", "p.2", "p.3", "p.4"} << true;
        QTest::newRow("no numbers: the page's place")
            << listed(4, {{"xhtml/s1.xhtml", "Cover"}, {"xhtml/s2.xhtml", "Inside"}, {"xhtml/s4.xhtml", "Back"}})
            << QStringList{"Cover", "Inside", "3", "Back"} << true;
        // Counting on from 007 would give 8 without the zeros, so the label stands as plain text
        // and page 2 shows its place.
        QTest::newRow("leading zeros kept as they are")
            << listed(3, {{"xhtml/s1.xhtml", "007"}}) << QStringList{"007", "2", "3"} << true;
        // The later entry for s2 is dropped though it has a fragment of its own. What remains is
        // 1, 2, 3, so nothing is written.
        QTest::newRow("first entry wins")
            << listed(3, {{"xhtml/s2.xhtml", "2"}, {"xhtml/s2.xhtml#later", "X"}, {"xhtml/s3.xhtml", "3"}})
            << QStringList{"1", "2", "3"} << false;
        QTest::newRow("labels a viewer gives anyway")
            << listed(3, {{"xhtml/s1.xhtml", "1"}, {"xhtml/s2.xhtml", "2"}, {"xhtml/s3.xhtml", "3"}})
            << QStringList{"1", "2", "3"} << false;
        // A missing file, a web address and an empty target lead to no page and are passed over. A
        // target may name the picture itself: images/p2.png is page 2.
        QTest::newRow("entries into nothing")
            << listed(3, {{"xhtml/none.xhtml", "A"}, {"http://example.com/", "B"}, {"", "C"}, {"images/p2.png", "Map"}})
            << QStringList{"1", "Map", "3"} << true;
        QTest::newRow("labels white space collapsed, Japanese")
            << listed(2, {{"xhtml/s1.xhtml", QString::fromUtf8("  表紙\n ")}, {"xhtml/s2.xhtml", "  1 "}})
            << QStringList{QString::fromUtf8("表紙"), "1"} << true;
        {
            // s3 shows p1 again: its label goes nowhere, p1 keeps "a".
            Comic c(3, {1, 2, 1, 3});
            c.nav(pageList({{"xhtml/s1.xhtml", "a"}, {"xhtml/s2.xhtml", "b"}, {"xhtml/s3.xhtml", "c"},
                            {"xhtml/s4.xhtml", "d"}}));
            QTest::newRow("repeated picture") << c.bytes() << QStringList{"a", "b", "d"} << true;
        }
        {
            // A page of text takes the label of the next picture's page,
            // as a bookmark would.
            Comic c(2, {0, 1, 2});
            // s1 and s2 both lead to the page of p1. The first entry wins, so that page is "i" and
            // "ii" is lost.
            c.nav(pageList({{"xhtml/s1.xhtml", "i"}, {"xhtml/s2.xhtml", "ii"}, {"xhtml/s3.xhtml", "1"}}));
            QTest::newRow("page of text") << c.bytes() << QStringList{"i", "1"} << true;
        }
        {
            Comic c(4);
            // Page 3 has no entry and follows "i" as "ii". The third entry has no label, so its
            // value, 103, is the label of page 4.
            c.book.add("OEBPS/toc.ncx", ncxPageList({{"xhtml/s1.xhtml", "Cover"}, {"xhtml/s2.xhtml", "i"},
                                                     {"xhtml/s4.xhtml", ""}}));
            c.package.item("toc.ncx", QString(), "ncx");
            c.package.spineToc = "ncx";
            QTest::newRow("NCX pageList, value without a label")
                << c.bytes() << QStringList{"Cover", "i", "ii", "103"} << true;
        }
        {
            // The navigation document's page list comes first.
            Comic c(2);
            // The NCX label Z must not show. Page 2 counts on from A-1, with "A-" as the prefix.
            c.nav(pageList({{"xhtml/s1.xhtml", "A-1"}}));
            c.book.add("OEBPS/toc.ncx", ncxPageList({{"xhtml/s1.xhtml", "Z"}}));
            c.package.item("toc.ncx", QString(), "ncx");
            c.package.spineToc = "ncx";
            QTest::newRow("nav before NCX") << c.bytes() << QStringList{"A-1", "A-2"} << true;
        }
        {
            // Page files: f1 has 2 pages, f2 1; each entry names the first
            // page of its file.
            EpubBuilder b;
            b.addContainer();
            PackageDescription package;
            for (int k = 1; k <= 2; ++k) {
                b.add(QStringLiteral("OEBPS/xhtml/x%1.xhtml").arg(k), imgPage(QStringLiteral("../pdf/f%1.pdf").arg(k)));
                package.page(QStringLiteral("xhtml/x%1.xhtml").arg(k));
            }
            b.add("OEBPS/pdf/f1.pdf", makePdf({QSize(100, 200), QSize(101, 200)}, "f1"));
            b.add("OEBPS/pdf/f2.pdf", makePdf({QSize(102, 200)}, "f2"));
            package.item("nav.xhtml", "nav");
            // "i" goes to the first page of f1, whose second page counts on as "ii"; f2 then
            // starts at 1 on page 3.
            b.add("OEBPS/nav.xhtml", navDocument(pageList({{"xhtml/x1.xhtml", "i"}, {"xhtml/x2.xhtml", "1"}})));
            b.add("OEBPS/content.opf", makePackage(package));
            QTest::newRow("page files") << b.bytes() << QStringList{"i", "ii", "1"} << true;
        }
    }

    void labels()
    {
        QFETCH(QByteArray, book);
        QFETCH(QStringList, labels);
        QFETCH(bool, written);
        const PdfReadback r = convert(book);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.page_labels, labels);
        QCOMPARE(r.has_page_labels, written);
        // The same book gives the same bytes.
        const QByteArray first = readAll(path("out.pdf"));
        // Goes to another name, since convert() removes the old file of the name it is given.
        // Equal bytes thus also mean that the output's name leaves no trace in the PDF.
        convert(book, "again.pdf");
        QCOMPARE(readAll(path("again.pdf")), first);
    }

    // Labels and the numbering they start, without a book.
    void ranges_data()
    {
        QTest::addColumn<QStringList>("given");   // per page; empty: no label of its own
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("ranges");

        QTest::newRow("none") << QStringList{"", "", ""} << QStringList{"1", "2", "3"} << 1;
        // 7 is what page 3 would show anyway, counting from 5, so it starts no new range.
        QTest::newRow("continued") << QStringList{"5", "", "7", ""} << QStringList{"5", "6", "7", "8"} << 1;
        QTest::newRow("roman then decimal") << QStringList{"i", "", "1"} << QStringList{"i", "ii", "1"} << 2;
        // The number 4 is written iv, so iiii is plain text with nothing to count on from, and
        // page 2 shows its place in a range of its own.
        QTest::newRow("not canonical roman") << QStringList{"iiii", ""} << QStringList{"iiii", "2"} << 2;
        // "Appendix" and "Mix" end in ix, but a letter stands before it, so neither is read as a
        // number. Each label and the page between them needs its own range.
        QTest::newRow("roman after a letter is a word")
            << QStringList{"Appendix", "", "Mix"} << QStringList{"Appendix", "2", "Mix"} << 3;
        QTest::newRow("roman after a blank") << QStringList{"Part iv", ""} << QStringList{"Part iv", "Part v"} << 1;
        // The whole label is a proper roman number, 1009, so the next page shows 1010, mx.
        QTest::newRow("lower-case word of roman letters") << QStringList{"mix", ""} << QStringList{"mix", "mx"} << 1;
        // Numbering starts at 1 or above, so 0 stays as text and the next page shows its place.
        QTest::newRow("zero") << QStringList{"0", ""} << QStringList{"0", "2"} << 2;
        // The minus sign is read as a prefix before 1, so the count goes up to 2 behind it.
        QTest::newRow("negative") << QStringList{"-1", ""} << QStringList{"-1", "-2"} << 1;
        // Too large for a 32-bit integer, so the digits are kept as text.
        QTest::newRow("huge number") << QStringList{"12345678901", ""} << QStringList{"12345678901", "2"} << 2;
        // A label without a number repeats over its range, so both A pages share one; the third
        // page needs another to show its place.
        QTest::newRow("a label given again") << QStringList{"A", "A", ""} << QStringList{"A", "A", "3"} << 2;
    }

    void ranges()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, shown);
        QFETCH(int, ranges);
        const std::vector<QString> labels(given.cbegin(), given.cend());
        // label_ranges() packs the labels into ranges and label_text() works out each page's label
        // from them, so comparing the texts checks both functions against each other.
        const std::vector<LabelRange> out = epub2pdf::engine::label_ranges(labels, int(labels.size()));
        QStringList texts;
        for (int page = 0; page < given.size(); ++page)
            texts.append(epub2pdf::engine::label_text(out, page));
        QCOMPARE(texts, shown);
        QCOMPARE(int(out.size()), ranges);
        // A PDF's page labels must begin with an entry for the first page, so the first range has
        // to start at page 0 even where that page has no label.
        QCOMPARE(out.front().page, 0);
    }

    // A page list far longer than any book's: its first entries are read,
    // and the conversion stays quick.
    void longPageList()
    {
        QString lis;
        // The targets alternate between s1 and s2: L0 and L1 are the first entry for each page,
        // and the other 99,998 must change nothing.
        for (int i = 0; i < 100000; ++i)
            lis += QStringLiteral("<li><a href=\"xhtml/s%1.xhtml\">L%2</a></li>").arg(i % 2 + 1).arg(i);
        Comic c(2);
        c.nav("<nav epub:type=\"page-list\"><ol>" + lis + "</ol></nav>");
        const PdfReadback r = convert(c.bytes());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.page_labels, (QStringList{"L0", "L1"}));
    }
};

// Supplies a main() with a core application only, as these tests need no windows. The moc output
// is included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestBookLayout)
#include "test_book_layout.moc"

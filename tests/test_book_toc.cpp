// The book's table of contents as the PDF's outline, and its language as the
// document's: read back from the written PDF.
#include "epubbuilder.h"
#include "pagelist_fixtures.h"

#include "engine/epub/book_toc.h"
#include "engine/epub2pdf.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// A small RGB picture whose width tells it apart (10 + n pixels) and whose
// bytes are made here, so that the same picture is always the same file.
QByteArray picture(int n)
{
    const int width = 10 + n;
    const int height = 8;
    QByteArray samples(width * height * 3, '\0');
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 7 + n * 31) & 0xff);
    return pngBytes(width, height, 2, 8, samples);
}

// A page showing `body`; pictures are referenced from the folder xhtml/.
QByteArray page(const QString &body)
{
    return xhtmlPage(body);
}

QString img(int n)
{
    return QStringLiteral("<img src=\"../images/p%1.png\" alt=\"\"/>").arg(n);
}

// A picture book: pictures images/p1.png .. pN.png in the manifest (N =
// `pictures`), then the pages xhtml/s1.xhtml .. in the spine, page k showing
// `bodies[k - 1]`.
struct Comic {
    EpubBuilder book;
    PackageDescription package;

    Comic(int pictures, const QStringList &bodies)
    {
        book.addContainer();
        for (int n = 1; n <= pictures; ++n) {
            book.add(QStringLiteral("OEBPS/images/p%1.png").arg(n), picture(n));
            package.item(QStringLiteral("images/p%1.png").arg(n));
        }
        for (int k = 1; k <= bodies.size(); ++k) {
            book.add(QStringLiteral("OEBPS/xhtml/s%1.xhtml").arg(k), page(bodies.at(k - 1)));
            package.page(QStringLiteral("xhtml/s%1.xhtml").arg(k));
        }
    }

    // Adds the navigation document OEBPS/nav.xhtml holding `navs`.
    Comic &nav(const QString &navs)
    {
        book.add("OEBPS/nav.xhtml", navDocument(navs));
        package.item("nav.xhtml", "nav");
        return *this;
    }

    // Adds the NCX OEBPS/toc.ncx with `points`, named by the spine's toc
    // attribute when `by_spine`.
    Comic &ncx(const QString &points, bool by_spine = true)
    {
        book.add("OEBPS/toc.ncx", ncxDocument(points));
        package.item("toc.ncx", QString(), "ncx");
        if (by_spine)
            package.spineToc = "ncx";
        return *this;
    }

    QByteArray bytes()
    {
        book.add("OEBPS/content.opf", makePackage(package));
        return book.bytes();
    }
};

// Entries and deepest level of an outline as readPdf gives it.
QPair<int, int> entriesAndDepth(const QString &outline)
{
    int depth = 0;
    int deepest = outline.isEmpty() ? 0 : 1;
    for (const QChar c : outline) {
        if (c == QLatin1Char('{'))
            deepest = std::max(deepest, ++depth + 1);
        else if (c == QLatin1Char('}'))
            --depth;
    }
    return {int(outline.count(QLatin1Char('@'))), deepest};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestBookToc : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;

    QString path(const QString &name) const { return work_.filePath(name); }

    // Converts `book` to out.pdf and returns the output's bytes (empty when
    // nothing was written).
    QByteArray convert(const QByteArray &book, const QString &out_name = QStringLiteral("out.pdf"))
    {
        const QString in = path("book.epub");
        const QString out = path(out_name);
        QFile::remove(out);
        if (!writeFile(in, book))
            qFatal("cannot write the book");
        epub2pdf::convert(in, out);
        return readAll(out);
    }

private slots:
    void initTestCase() { QVERIFY(work_.isValid()); }

    void outline_data()
    {
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<QString>("outline");  // as readPdf gives it; empty: none
        QTest::addColumn<QString>("lang");

        const QList<TocItem> nested = {
            {"Part 1", "xhtml/s1.xhtml", {{"Chapter 1", "xhtml/s1.xhtml#start", {}}, {"Chapter 2", "xhtml/s3.xhtml", {}}}},
            {"Part 2", "xhtml/s4.xhtml", {{"Chapter 3", "xhtml/s4.xhtml#p2", {{"Scene", "xhtml/s4.xhtml", {}}}}}},
        };
        const QString nested_outline = "Part 1@1{Chapter 1@1;Chapter 2@3};Part 2@4{Chapter 3@4{Scene@4}}";
        {
            Comic c(4, {img(1), img(2), img(3), img(4)});
            c.package.languages = QStringList{"ja", "en"};
            // The toc nav, beside a page list and landmarks that are not read.
            c.nav(pageListNav({"xhtml/s2.xhtml"}) + tocNav(nested) +
                  tocNav({{"Cover", "xhtml/s2.xhtml", {}}}, "landmarks"));
            QTest::newRow("nav toc with nesting") << c.bytes() << nested_outline << "ja";
        }
        {
            Comic c(4, {img(1), img(2), img(3), img(4)});
            c.ncx(ncxPoints(nested));
            QTest::newRow("NCX only") << c.bytes() << nested_outline << "";
        }
        {
            // Found by its media type when the spine does not name it.
            Comic c(4, {img(1), img(2), img(3), img(4)});
            c.ncx(ncxPoints(nested), false);
            QTest::newRow("NCX without the spine's toc attribute") << c.bytes() << nested_outline << "";
        }
        {
            // A toc nav without an entry gives way to the NCX.
            Comic c(4, {img(1), img(2), img(3), img(4)});
            c.nav(tocNav({})).ncx(ncxPoints(nested));
            QTest::newRow("empty nav toc, NCX") << c.bytes() << nested_outline << "";
        }
        {
            // s2 and s5 show no picture; notes.xhtml is outside the spine.
            Comic c(3, {img(1), "<p>Foreword</p>", img(2), img(3), "<p>Afterword</p>"});
            c.book.add("OEBPS/xhtml/notes.xhtml", page("<p>Notes</p>"));
            c.package.item("xhtml/notes.xhtml");
            c.nav(tocNav({
                {"Foreword", "xhtml/s2.xhtml", {}},
                {"Notes", "xhtml/notes.xhtml", {{"Note A", "xhtml/s4.xhtml", {}}}},
                {"Heading", "", {{"Chapter", "xhtml/s3.xhtml", {{"Missing", "xhtml/none.xhtml", {}}}}}},
                {"Afterword", "xhtml/s5.xhtml", {}},
                {"Elsewhere", "http://example.com/", {}},
            }));
            QTest::newRow("entries without a picture page") << c.bytes() << "Foreword@2;Note A@3;Chapter@2" << "";
        }
        {
            // s2 shows two pictures, s3 two with the later one first: a
            // chapter goes to the page of its page's first picture.
            Comic c(5, {img(1), img(2) + img(3), img(5) + img(4), img(4)});
            c.nav(tocNav({{"One", "xhtml/s1.xhtml", {}},
                          {"Two", "xhtml/s2.xhtml", {}},
                          {"Three", "xhtml/s3.xhtml", {}},
                          {"Four", "xhtml/s4.xhtml", {}}}));
            QTest::newRow("page with two pictures") << c.bytes() << "One@1;Two@2;Three@5;Four@4" << "";
        }
        {
            // Entries without a destination, nested in one another: what is
            // kept below them goes under their nearest kept ancestor, at
            // any depth, or to the top when none is kept.
            Comic c(4, {img(1), img(2), img(3), img(4)});
            c.nav(tocNav({
                {"A", "xhtml/s1.xhtml",
                 {{"B", "xhtml/none.xhtml",
                   {{"C", "", {{"D", "xhtml/s3.xhtml", {}}, {"E", "xhtml/gone.xhtml", {{"F", "xhtml/s4.xhtml", {}}}}}}}},
                  {"G", "xhtml/s2.xhtml", {{"H", "", {{"I", "xhtml/s4.xhtml", {}}}}}}}},
                {"X", "", {{"Y", "xhtml/none.xhtml", {{"Z", "xhtml/s2.xhtml", {}}}}}},
            }));
            QTest::newRow("kept entries below dropped ones") << c.bytes() << "A@1{D@3;F@4;G@2{I@4}};Z@2" << "";
        }
        {
            Comic c(3, {img(1), img(2), img(3)});
            c.nav(tocNav({{"Second picture", "images/p2.png", {}},
                          {"Third, escaped", "images/p%33.png", {}},
                          {"No such picture", "images/p9.png", {}}}));
            QTest::newRow("entry to a picture") << c.bytes() << "Second picture@2;Third, escaped@3" << "";
        }
        {
            // s3 shows p1 again, s4 a copy of p2 under another name: the
            // pages where their content first appeared.
            Comic c(3, {img(1), img(2), img(1), "<img src=\"../images/copy.png\"/>", img(3)});
            c.book.add("OEBPS/images/copy.png", picture(2));
            c.package.items.insert(2, {"copy", "images/copy.png", QString(), QString()});
            c.nav(tocNav({{"Again", "xhtml/s3.xhtml", {}}, {"Copy", "xhtml/s4.xhtml", {}}, {"Last", "xhtml/s5.xhtml", {}}}));
            QTest::newRow("repeated picture") << c.bytes() << "Again@1;Copy@2;Last@3" << "";
        }
        {
            // Fixed-layout pages show their picture in SVG; a page's first
            // picture that became a page counts.
            const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                                "<image width=\"10\" height=\"10\" %1=\"../images/p%2.png\"/></svg>";
            Comic c(3, {svg.arg("xlink:href").arg(1), svg.arg("href").arg(2),
                        "<img src=\"../images/cover.gif\"/>" + svg.arg("xlink:href").arg(3)});
            c.nav(tocNav({{"One", "xhtml/s1.xhtml", {}}, {"Two", "xhtml/s2.xhtml", {}}, {"Three", "xhtml/s3.xhtml", {}}}));
            QTest::newRow("SVG pages") << c.bytes() << "One@1;Two@2;Three@3" << "";
        }
        {
            Comic c(2, {img(1), img(2)});
            c.package.languages = QStringList{"  en-GB\n"};
            c.nav(tocNav({{"  Chapter\n   \t one  ", "xhtml/s1.xhtml", {}},
                          {QString::fromUtf8("第2話\u3000出会い"), "xhtml/s2.xhtml", {}}}));
            QTest::newRow("labels") << c.bytes()
                                    << QString::fromUtf8("Chapter one@1;第2話\u3000出会い@2") << "en-GB";
        }
        {
            Comic c(2, {img(1), img(2)});
            c.package.languages = QStringList{"fr"};
            QTest::newRow("language without a table of contents") << c.bytes() << "" << "fr";
        }
        {
            Comic c(2, {img(1), img(2)});
            c.nav(tocNav({{"Nowhere", "xhtml/none.xhtml", {}}}));
            QTest::newRow("no entry with a destination") << c.bytes() << "" << "";
        }
        {
            // Page files: f1 has 2 pages, f2 1, f3 2. The page list gives
            // the files; the toc gives the bookmarks.
            EpubBuilder b;
            b.addContainer();
            PackageDescription package;
            for (int k = 1; k <= 3; ++k) {
                b.add(QStringLiteral("OEBPS/xhtml/x%1.xhtml").arg(k), imgPage(QStringLiteral("../pdf/f%1.pdf").arg(k)));
                package.page(QStringLiteral("xhtml/x%1.xhtml").arg(k));
            }
            b.add("OEBPS/xhtml/x4.xhtml", imgPage("../pdf/f1.pdf"));
            package.page("xhtml/x4.xhtml");
            b.add("OEBPS/pdf/f1.pdf", makePdf({QSize(100, 200), QSize(101, 200)}, "f1"));
            b.add("OEBPS/pdf/f2.pdf", makePdf({QSize(102, 200)}, "f2"));
            b.add("OEBPS/pdf/f3.pdf", makePdf({QSize(103, 200), QSize(104, 200)}, "f3"));
            package.item("nav.xhtml", "nav");
            package.languages = QStringList{"de"};
            b.add("OEBPS/nav.xhtml",
                  navDocument(pageListNav({"xhtml/x1.xhtml", "xhtml/x2.xhtml", "xhtml/x3.xhtml"}) +
                              tocNav({{"One", "xhtml/x1.xhtml", {{"Two", "xhtml/x2.xhtml#top", {}}}},
                                      {"Three", "xhtml/x3.xhtml", {}},
                                      {"Again", "xhtml/x4.xhtml", {}},
                                      {"File", "pdf/f3.pdf", {}}})));
            b.add("OEBPS/content.opf", makePackage(package));
            QTest::newRow("page files") << b.bytes() << "One@1{Two@3};Three@4;Again@1;File@4"
                                        << "de";
        }
    }

    void outline()
    {
        QFETCH(QByteArray, book);
        QFETCH(QString, outline);
        QFETCH(QString, lang);
        const QByteArray first = convert(book);
        QVERIFY(!first.isEmpty());
        const PdfReadback r = readPdf(path("out.pdf"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.outline, outline);
        QCOMPARE(r.page_mode, outline.isEmpty() ? QString() : QStringLiteral("/UseOutlines"));
        QCOMPARE(r.lang, lang);
        // The same book gives the same bytes.
        QCOMPARE(convert(book, "again.pdf"), first);
    }

    // Tables of contents far larger than any book's: the outline keeps the
    // first entries, at most so deep, and the conversion stays quick.
    void bounds_data()
    {
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("depth");

        {
            QString lis;
            for (int i = 0; i < 100000; ++i)
                lis += QStringLiteral("<li><a href=\"xhtml/s%1.xhtml\">%2</a></li>").arg(i % 2 + 1).arg(i);
            Comic c(2, {img(1), img(2)});
            c.nav("<nav epub:type=\"toc\"><ol>" + lis + "</ol></nav>");
            QTest::newRow("100,000 entries") << c.bytes() << epub2pdf::engine::MAX_TOC_ENTRIES << 1;
        }
        {
            // Every entry at the next level: the outline goes on at its
            // deepest level with the rest (as far as the parser nests).
            const QString open = "<ol><li><a href=\"xhtml/s1.xhtml\">x</a>";
            Comic c(2, {img(1), img(2)});
            c.nav("<nav epub:type=\"toc\">" + open.repeated(10000) + QString("</li></ol>").repeated(10000) + "</nav>");
            QTest::newRow("10,000 levels") << c.bytes() << -1 << epub2pdf::engine::MAX_TOC_DEPTH;
        }
        {
            // An entry on every other of 2,000 pages without a picture,
            // before the one page with pictures.
            QStringList bodies(2000, QStringLiteral("<p>text</p>"));
            bodies << img(1) + img(2);
            Comic c(2, bodies);
            QString lis;
            for (int i = 1; i <= 2000; i += 2)
                lis += QStringLiteral("<li><a href=\"xhtml/s%1.xhtml\">%1</a></li>").arg(i);
            c.nav("<nav epub:type=\"toc\"><ol>" + lis + "</ol></nav>");
            QTest::newRow("long walk") << c.bytes() << 1000 << 1;
        }
    }

    void bounds()
    {
        QFETCH(QByteArray, book);
        QFETCH(int, entries);
        QFETCH(int, depth);
        QVERIFY(!convert(book).isEmpty());
        const PdfReadback r = readPdf(path("out.pdf"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(!r.outline.contains("count"), qPrintable(r.outline.right(200)));
        const QPair<int, int> found = entriesAndDepth(r.outline);
        if (entries >= 0)
            QCOMPARE(found.first, entries);
        QCOMPARE(found.second, depth);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        const int max = epub2pdf::engine::MAX_TOC_LABEL;
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("white space collapsed") << " \n Chapter\t\r\n  one \f" << "Chapter one";
        QTest::newRow("other spaces kept") << QString::fromUtf8("第1話\u3000出会い\u00a0!") << QString::fromUtf8("第1話\u3000出会い\u00a0!");
        QTest::newRow("at the bound") << QString(max, 'x') << QString(max, 'x');
        QTest::newRow("cut") << QString(max + 1, 'x') << QString(max - 1, 'x') + ellipsis;
        QTest::newRow("cut after collapsing") << QString(max - 2, 'x') + "   \n  y" << QString(max - 2, 'x') + " y";
        QTest::newRow("surrogate pair at the cut")
            << QString(max - 2, 'x') + QString::fromUtf8("😀😀😀") << QString(max - 2, 'x') + ellipsis;
        QTest::newRow("accent at the cut")
            << QString(max - 2, 'x') + QString::fromUtf8("e\u0301") + QString(10, 'y') << QString(max - 2, 'x') + ellipsis;
        QTest::newRow("blank at the cut") << QString(max - 2, 'x') + " " + QString(10, 'y') << QString(max - 2, 'x') + ellipsis;
        QTest::newRow("one long character") << "e" + QString(2 * max, QChar(0x0301))
                                            << "e" + QString(max - 2, QChar(0x0301)) + ellipsis;
    }

    void labels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(epub2pdf::engine::toc_label(text), label);
    }

    // A book without a table of contents and without a language is written
    // exactly as it always was: no outline, no page mode, no language.
    void noContentsKeepsTheBytes()
    {
        Comic c(3, {img(1), img(2), img(3)});
        c.package.title = "Plain";
        const QByteArray pdf = convert(c.bytes());
        QVERIFY(!pdf.isEmpty());
        const PdfReadback r = readPdf(path("out.pdf"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.outline, QString());
        QCOMPARE(r.page_mode, QString());
        QCOMPARE(r.lang, QString());
        // The digest of what this book gave before tables of contents were
        // read (qpdf 11.3 writing; a newer qpdf may lay the file out anew).
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex()),
                 QStringLiteral("0976fe131e13a4ccdc95c99fe1fe1287"));
    }
};

QTEST_GUILESS_MAIN(TestBookToc)
#include "test_book_toc.moc"

// Page-list branch: reading page files from the navigation document and the
// NCX, and what a page shows.
#include "engine/book_files.h"
#include "engine/epub/page_list.h"
#include "engine/epub2pdf.h"

#include "logcapture.h"
#include "pagelist_fixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

// Each test writes a small book into a temporary folder, calls one of the readers in epub2pdf and
// compares the page file paths it returns, or expects std::runtime_error. The paths compared are
// absolute, inside that folder.
class TestPageList : public QObject {
    Q_OBJECT

private:
    QString path(const QString &rel) const { return QDir(dir_->path()).filePath(rel); }
    // A failing QVERIFY leaves only this helper. The failure is recorded, but the calling test
    // runs on.
    void put(const QString &rel, const QByteArray &bytes) { QVERIFY(writeFile(path(rel), bytes)); }
    // OEBPS/xhtml/pN.xhtml showing ../pdf/pN.pdf for N in `pages`.
    void putPages(const QList<int> &pages)
    {
        for (int n : pages)
            put(QStringLiteral("OEBPS/xhtml/p%1.xhtml").arg(n), imgPage(QStringLiteral("../pdf/p%1.pdf").arg(n)));
    }
    // The path a reader should return for page N. putPages() writes the pages but not these PDF
    // files, so the tests built on it also show that the readers name a page file without needing
    // it to exist.
    QString pdf(int n) const { return path(QStringLiteral("OEBPS/pdf/p%1.pdf").arg(n)); }

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    void init()
    {
        // init() runs before every test and every data row, so each one starts with an empty
        // folder. The assignment deletes the folder of the one before.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void xhtmlSrc_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("img") << "<p><img src=\"../pdf/p1.pdf\"/></p>" << "../pdf/p1.pdf";
        QTest::newRow("upper-case tag and attribute") << "<IMG SRC=\"p2.pdf\">" << "p2.pdf";
        QTest::newRow("first img only") << "<img src=\"a.pdf\"/><img src=\"b.pdf\"/>" << "a.pdf";
        // The first img decides alone: as it has no src, the second is not consulted, and the
        // search goes on with the background picture, giving bg.pdf and not b.pdf.
        QTest::newRow("first img without src, background follows")
            << "<img alt=\"x\"/><img src=\"b.pdf\"/><div style=\"background-image: url(bg.pdf);\"></div>" << "bg.pdf";
        QTest::newRow("empty src") << "<img src=\"\"/>" << "";
        QTest::newRow("background") << "<div style=\"background-image: url(../pdf/p7.pdf);\"></div>"
                                    << "../pdf/p7.pdf";
        // Between the colon and url( there must be exactly one white-space character; none or two
        // give no result.
        QTest::newRow("background without white-space")
            << "<div style=\"background-image:url(../pdf/p7.pdf);\"></div>" << "";
        QTest::newRow("background with two spaces")
            << "<div style=\"background-image:  url(../pdf/p7.pdf);\"></div>" << "";
        // The quotes are not stripped but come back as part of the reference.
        QTest::newRow("background in quotes")
            << "<div style=\"background-image: url('../pdf/p7.pdf');\"></div>" << "'../pdf/p7.pdf'";
        // The reference begins after the first url( and ends before the last ); on the same line,
        // so the colour is swallowed too. The ); on the next line is out of reach.
        QTest::newRow("background runs to the last ); of its line")
            << "<div style=\"background-image: url(a.pdf); color: rgb(0,0,0);\"></div>\n<p>x);</p>"
            << "a.pdf); color: rgb(0,0,0";
        // An SVG image is not looked at, with either spelling of its href.
        QTest::newRow("svg image") << "<svg><image xlink:href=\"p.pdf\" href=\"p.pdf\"/></svg>" << "";
        QTest::newRow("nothing") << "<p>text</p>" << "";
    }

    void xhtmlSrc()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        put(QStringLiteral("page.xhtml"), xhtmlPage(body));
        QCOMPARE(epub2pdf::get_xhtml_src(path(QStringLiteral("page.xhtml"))), expected);
    }

    void backgroundSearchEqualsPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "<div style=\"background-image: url(a.pdf);\">";
        QTest::newRow("no white-space") << "background-image:url(a.pdf);";
        QTest::newRow("two spaces") << "background-image:  url(a.pdf);";
        QTest::newRow("tab") << "background-image:\turl(a.pdf);";
        // The single white-space character may itself be a line feed, so the prefix can span two
        // lines although the reference after it cannot.
        QTest::newRow("line feed as the white-space") << "x background-image:\nurl(a.pdf); y";
        QTest::newRow("carriage return as the white-space") << "background-image:\rurl(a.pdf);";
        QTest::newRow("vertical tab and form feed") << "background-image:\vurl(a); background-image:\furl(b);";
        // Without UseUnicodePropertiesOption, \s does not cover the no-break space, so this must
        // not count as the one white-space character.
        QTest::newRow("no-break space") << QString("background-image:") + QChar(0xa0) + "url(a.pdf);";
        // A match of length zero. The search has to return an empty string that is not null,
        // because null stands for no match.
        QTest::newRow("empty reference") << "background-image: url();";
        // The last ); on the line ends the match, giving "a); b". The one after the line feed does
        // not count.
        QTest::newRow("last ); of the line") << "background-image: url(a); b); c\nd);";
        QTest::newRow("closing only on the next line") << "background-image: url(a.pdf)\n);";
        // The first prefix has no closing on its line, so it is given up and the search resumes
        // with the next line, giving b.pdf.
        QTest::newRow("first line without, second with")
            << "background-image: url(a.pdf\nbackground-image: url(b.pdf);";
        // The leftmost prefix wins and the second is plain text within the reference: "a
        // background-image: url(b".
        QTest::newRow("second prefix on the line closes") << "background-image: url(a background-image: url(b);";
        // The ); in front of the prefix must not be taken for its closing. The result is "c", from
        // the line where the prefix ends.
        QTest::newRow("prefix ends the line, next line closes") << "x);background-image:\nurl(c);";
        // This row and the next hold characters that may or may not end a line. What the dot does
        // with them is left to the pattern, and the search has to agree.
        QTest::newRow("carriage return inside the line") << "background-image: url(a);\rb);\r\n";
        QTest::newRow("line separator") << QString("background-image: url(a);") + QChar(0x2028) + "b);";
        QTest::newRow("other text around") << QString::fromUtf8("\xe6\x97\xa5 background-image: url(\xe6\x9c\xac.pdf); \xe8\xaa\x9e");
        // The text stops right after the prefix, so there is nothing left to search and no match.
        QTest::newRow("prefix at the very end") << "abc background-image: url(";
        QTest::newRow("nothing") << "<p>no picture</p>";
        // The prefix has 22 characters, so this is one line of 66,000. Looking for the closing
        // anew from each of the 3,000 prefixes would pass over some 99 million characters; one
        // look at the line is enough to rule out all of them.
        QTest::newRow("repeated prefix, no closing") << QString("background-image: url(").repeated(3000);
        // Here the first prefix matches, and the result is all that follows it up to the closing:
        // 66,000 less 22, or 65,978 characters.
        QTest::newRow("repeated prefix, closing at the end") << QString("background-image: url(").repeated(3000) + ");";
        // 500 lines without a closing have to be passed over one by one before the last gives "y".
        QTest::newRow("repeated prefix on many lines")
            << QString("background-image: url(x\n").repeated(500) + "background-image: url(y);";
    }

    void backgroundSearchEqualsPattern()
    {
        // The linear search gives exactly what the look-behind pattern does.
        QFETCH(QString, text);
        // Look-behind and look-ahead keep the prefix and the ); out of the match, so captured(0)
        // is the bare reference. Static, so it is compiled once for all rows.
        static const QRegularExpression pattern(QStringLiteral("(?<=background-image:\\surl\\().*(?=\\);)"));
        const QRegularExpressionMatch m = pattern.match(text);
        const QString found = epub2pdf::engine::background_picture(text);
        // Compared separately because QString's == takes null and empty as equal: the next line
        // alone could not tell "url();" from no match at all.
        QCOMPARE(!found.isNull(), m.hasMatch());
        QCOMPARE(found, m.captured(0));
    }

    void xhtmlSrcFailures_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::newRow("missing") << "none.xhtml";
        QTest::newRow("folder") << "folder";
        QTest::newRow("not UTF-8") << "latin1.xhtml";
    }

    void xhtmlSrcFailures()
    {
        QFETCH(QString, rel);
        // Both the folder and the Latin-1 file are made for every row; the row only picks which
        // path is read. none.xhtml is left out on purpose for the missing case.
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
        // \xe9 opens a three-byte sequence in UTF-8, but a dot follows it, so the file cannot be
        // decoded. That is an error here, not a character to replace.
        put(QStringLiteral("latin1.xhtml"), QByteArray("<html><body><img src=\"caf\xe9.pdf\"/></body></html>"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::get_xhtml_src(path(rel)));
    }

    void navPageList()
    {
        // Fragments cut, an li without a skipped, nested lists, two pages
        // showing one page file, an entity-like href, pages in another folder.
        putPages({1, 2, 3});
        // A second page with the picture of page 2. Its pdf(2) must appear only once in the
        // result.
        put(QStringLiteral("OEBPS/xhtml/p2b.xhtml"), imgPage(QStringLiteral("../pdf/p2.pdf")));
        // The toc comes first and names p3, so reading the wrong nav would show in the result. In
        // the page list the nested 2b comes after 2, and "1 again" adds nothing: each page file
        // keeps the place of its first mention.
        const QString nav = QStringLiteral(
            "<nav epub:type=\"toc\"><ol><li><a href=\"xhtml/p3.xhtml\">toc</a></li></ol></nav>\n"
            "<nav epub:type=\"page-list\"><ol>\n"
            "  <li><a href=\"xhtml/p1.xhtml#page1\">1</a></li>\n"
            "  <li><span>no link</span></li>\n"
            "  <li><a href=\"xhtml/p2.xhtml\">2</a><ol><li><a href=\"xhtml/p2b.xhtml\">2b</a></li></ol></li>\n"
            "  <li><a href=\"xhtml/p3.xhtml#x\">3</a></li>\n"
            "  <li><a href=\"xhtml/p1.xhtml\">1 again</a></li>\n"
            "</ol></nav>");
        put(QStringLiteral("OEBPS/nav.xhtml"), navDocument(nav));
        QCOMPARE(epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav.xhtml"))), QStringList({pdf(1), pdf(2), pdf(3)}));
    }

    void navPageFileFolder()
    {
        // The page file is relative to its page, wherever the nav lies.
        putPages({1});
        // From OEBPS/nav/deep the href leads to OEBPS/xhtml/p1.xhtml, and from there ../pdf/p1.pdf
        // leads to OEBPS/pdf/p1.pdf. Resolved against the nav's folder it would wrongly be
        // OEBPS/nav/pdf/p1.pdf.
        put(QStringLiteral("OEBPS/nav/deep/nav.xhtml"), navDocument(pageListNav({QStringLiteral("../../xhtml/p1.xhtml")})));
        QCOMPARE(epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav/deep/nav.xhtml"))), QStringList({pdf(1)}));
    }

    void navWithoutPageList_data()
    {
        QTest::addColumn<QString>("navs");
        QTest::newRow("toc and landmarks")
            << "<nav epub:type=\"toc\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol></nav>"
               "<nav epub:type=\"landmarks\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol></nav>";
        // epub:type is compared as a whole and not as a list of words, so a second word next to
        // page-list makes the nav go unnoticed.
        QTest::newRow("page-list with another word") << pageListNav({QStringLiteral("xhtml/p1.xhtml")},
                                                                    QStringLiteral("page-list toc"));
        QTest::newRow("page-list as role only")
            << "<nav role=\"doc-pagelist\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol></nav>";
        QTest::newRow("no nav") << "<ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol>";
    }

    void navWithoutPageList()
    {
        QFETCH(QString, navs);
        putPages({1});
        put(QStringLiteral("OEBPS/nav.xhtml"), navDocument(navs));
        // No page list is an empty result and not a failure, even though the page named in these
        // navs exists.
        QCOMPARE(epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav.xhtml"))), QStringList());
    }

    void navNamesWithoutCase()
    {
        putPages({1, 2});
        // Element and attribute names match in either case, also mixed within one list. The value
        // page-list is in lower case here, so the test says nothing about its spelling.
        put(QStringLiteral("OEBPS/nav.xhtml"),
            navDocument(QStringLiteral("<NAV EPUB:TYPE=\"page-list\"><OL><LI><A HREF=\"xhtml/p1.xhtml\">1</A></LI>"
                                       "<li><a href=\"xhtml/p2.xhtml\">2</a></li></OL></NAV>")));
        QCOMPARE(epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav.xhtml"))), QStringList({pdf(1), pdf(2)}));
    }

    void navPercentEncoded()
    {
        // Hrefs are URLs: a page or page file with a blank is written %20.
        put(QStringLiteral("OEBPS/xhtml/page 1.xhtml"), imgPage(QStringLiteral("../pdf/p%201.pdf")));
        // The decoding is needed twice, once from the nav to "page 1.xhtml" and once from that
        // page to "p 1.pdf". The expected path has real blanks.
        put(QStringLiteral("OEBPS/pdf/p 1.pdf"), makePdf({QSize(100, 100)}, QStringLiteral("p1")));
        put(QStringLiteral("OEBPS/nav.xhtml"), navDocument(pageListNav({QStringLiteral("xhtml/page%201.xhtml")})));
        QCOMPARE(epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav.xhtml"))),
                 QStringList({path(QStringLiteral("OEBPS/pdf/p 1.pdf"))}));
    }

    void navFailures_data()
    {
        QTest::addColumn<QString>("navs");
        // Whether the row runs with a ContainmentScope around the book folder.
        QTest::addColumn<bool>("containment");
        // An li without an a is skipped, but an a without href fails the whole list, including the
        // good entry before it.
        QTest::newRow("a without href")
            << "<nav epub:type=\"page-list\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li><li><a>2</a></li></ol></nav>"
            << false;
        QTest::newRow("missing page") << pageListNav({QStringLiteral("xhtml/p1.xhtml"), QStringLiteral("xhtml/p9.xhtml")})
                                      << false;
        // From book/OEBPS the href leads to outside.xhtml beside the book folder. The test writes
        // that file, so the failure comes from the scope and not from a missing page.
        QTest::newRow("page outside the book") << pageListNav({QStringLiteral("../../outside.xhtml")}) << true;
    }

    void navFailures()
    {
        QFETCH(QString, navs);
        QFETCH(bool, containment);
        putPages({1});
        put(QStringLiteral("outside.xhtml"), imgPage(QStringLiteral("p.pdf")));
        put(QStringLiteral("book/OEBPS/nav.xhtml"), navDocument(navs));
        put(QStringLiteral("book/OEBPS/xhtml/p1.xhtml"), imgPage(QStringLiteral("../pdf/p1.pdf")));
        // The limit is tied to the life of this object, so it is held by a pointer outside the if.
        // Created inside the block, it would be gone before the call.
        std::unique_ptr<epub2pdf::engine::ContainmentScope> scope;
        if (containment)
            scope = std::make_unique<epub2pdf::engine::ContainmentScope>(path(QStringLiteral("book")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::parse_nav_xhtml(path(QStringLiteral("book/OEBPS/nav.xhtml"))));
    }

    void navNotUtf8()
    {
        // The bytes \xff and \xfe do not occur anywhere in UTF-8, so the document is refused
        // although its tags are readable.
        put(QStringLiteral("OEBPS/nav.xhtml"), QByteArray("<nav epub:type=\"page-list\">\xff\xfe</nav>"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::parse_nav_xhtml(path(QStringLiteral("OEBPS/nav.xhtml"))));
    }

    void ncxPoints()
    {
        // Nested points in document order, fragments cut; the NCX's own page
        // list is not read.
        putPages({1, 2, 3, 4});
        // One arg() call fills both places in a single pass: %1 is a point nested in the first, %2
        // its next sibling. Document order thus means parent, child, sibling, or pages 1, 2, 3.
        const QString points = QStringLiteral("<navPoint id=\"a\"><navLabel><text>a</text></navLabel>"
                                              "<content src=\"xhtml/p1.xhtml#top\"/>%1</navPoint>\n%2")
                                   .arg(navPoint(QStringLiteral("xhtml/p2.xhtml"), 2), navPoint(QStringLiteral("xhtml/p3.xhtml"), 3));
        QByteArray ncx = ncxDocument(points);
        // Page 4 exists, so its absence from the result shows that pageList is not read, and not
        // that its page could not be found.
        ncx.replace("</ncx>", "<pageList><pageTarget id=\"pt\" type=\"normal\" value=\"4\"><navLabel><text>4</text>"
                              "</navLabel><content src=\"xhtml/p4.xhtml\"/></pageTarget></pageList>\n</ncx>");
        put(QStringLiteral("OEBPS/toc.ncx"), ncx);
        QCOMPARE(epub2pdf::parse_ncx(path(QStringLiteral("OEBPS/toc.ncx"))), QStringList({pdf(1), pdf(2), pdf(3)}));
    }

    void ncxBadPointsSkipped_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::newRow("missing page") << navPoint(QStringLiteral("xhtml/missing.xhtml"), 2);
        // A content element without src costs only its own point. A point with no content element
        // at all fails the whole NCX, as ncxFailures shows.
        QTest::newRow("content without src")
            << "<navPoint id=\"x\"><navLabel><text>x</text></navLabel><content/></navPoint>\n";
        QTest::newRow("page not UTF-8") << navPoint(QStringLiteral("xhtml/latin1.xhtml"), 2);
    }

    void ncxBadPointsSkipped()
    {
        QFETCH(QString, bad);
        putPages({1, 3});
        put(QStringLiteral("OEBPS/xhtml/latin1.xhtml"), QByteArray("<img src=\"caf\xe9.pdf\">"));
        // The bad point stands between two good ones, so the test shows that reading goes on after
        // it and that order is kept.
        put(QStringLiteral("OEBPS/toc.ncx"), ncxDocument(navPoint(QStringLiteral("xhtml/p1.xhtml"), 1) + bad +
                                                         navPoint(QStringLiteral("xhtml/p3.xhtml"), 3)));
        LogCapture log;
        QCOMPARE(epub2pdf::parse_ncx(path(QStringLiteral("OEBPS/toc.ncx"))), QStringList({pdf(1), pdf(3)}));
        // Told of as a warning that names the point's document.
        QCOMPARE(log.errors(), QStringList());
        const QStringList warned = log.warnings();
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned.first().startsWith(QStringLiteral("Failed to parse ncx: ") + path(QStringLiteral("OEBPS/"))),
                 qPrintable(warned.first()));
    }

    void ncxFailures_data()
    {
        QTest::addColumn<QByteArray>("ncx");
        QTest::newRow("point without content")
            << ncxDocument(navPoint(QStringLiteral("xhtml/p1.xhtml"), 1) +
                           QStringLiteral("<navPoint id=\"y\"><navLabel><text>y</text></navLabel></navPoint>"));
        // The element is called content but belongs to another namespace, so the point is treated
        // as having none.
        QTest::newRow("content in another namespace")
            << ncxDocument(QStringLiteral("<navPoint id=\"y\"><content xmlns=\"urn:other\" src=\"xhtml/p1.xhtml\"/></navPoint>"));
        // The root and navMap are left open, so the parser reaches the end of the file too early.
        // An empty file has no root element and fails as well.
        QTest::newRow("not well-formed") << QByteArray("<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>");
        QTest::newRow("empty") << QByteArray();
    }

    void ncxFailures()
    {
        QFETCH(QByteArray, ncx);
        putPages({1});
        put(QStringLiteral("OEBPS/toc.ncx"), ncx);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::parse_ncx(path(QStringLiteral("OEBPS/toc.ncx"))));
    }

    void failureTexts_data()
    {
        // Picks the reader to call; a value other than page or nav ends up at parse_ncx().
        QTest::addColumn<QString>("call");  // page, nav or ncx
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing page") << "page" << "OEBPS/xhtml/p9.xhtml" << "No such file";
        // A folder gets a text of its own, distinct from that of a missing file.
        QTest::newRow("page is a folder") << "page" << "OEBPS/xhtml" << "Cannot open: is a folder";
        QTest::newRow("missing navigation document") << "nav" << "OEBPS/nav.xhtml" << "No such file";
        QTest::newRow("missing NCX") << "ncx" << "OEBPS/toc.ncx" << "No such file";
        QTest::newRow("NCX is a folder") << "ncx" << "OEBPS" << "Cannot open: is a folder";
    }

    void failureTexts()
    {
        // Each text names the file and what is wrong with it.
        QFETCH(QString, call);
        QFETCH(QString, rel);
        QFETCH(QString, cause);
        putPages({1});
        try {
            if (call == "page")
                epub2pdf::get_xhtml_src(path(rel));
            else if (call == "nav")
                epub2pdf::parse_nav_xhtml(path(rel));
            else
                epub2pdf::parse_ncx(path(rel));
            // Reached only when the reader returned normally; without it a missing exception would
            // let the row pass.
            QFAIL("no failure");
        } catch (const std::runtime_error &e) {
            // The whole text is compared: full path, colon, blank, cause. what() holds UTF-8, so a
            // path with other letters survives the way back.
            QCOMPARE(QString::fromUtf8(e.what()), path(rel) + ": " + cause);
        }
    }

    void ncxOtherNamespaceIgnored()
    {
        putPages({1});
        // A well-formed document whose root is in a foreign namespace has no points to find. The
        // result is an empty list, not a failure, although p1 exists.
        put(QStringLiteral("OEBPS/toc.ncx"),
            QByteArray("<ncx xmlns=\"urn:not-ncx\"><navMap><navPoint><content src=\"xhtml/p1.xhtml\"/></navPoint>"
                       "</navMap></ncx>"));
        QCOMPARE(epub2pdf::parse_ncx(path(QStringLiteral("OEBPS/toc.ncx"))), QStringList());
    }

    void ncxEntities()
    {
        // An entity declared in the document resolves; an external one is
        // never loaded, not even through a DTD that would supply a default.
        putPages({1, 2});
        put(QStringLiteral("secret/page.xhtml"), imgPage(QStringLiteral("secret.pdf")));
        // Were this DTD loaded, the empty content element below would get ../secret/page.xhtml as
        // its src, and the file in the secret folder would show up in the result.
        put(QStringLiteral("OEBPS/defaults.dtd"),
            QByteArray("<!ATTLIST content src CDATA \"../secret/page.xhtml\">\n"
                       "<!ENTITY p2 SYSTEM \"xhtml/p2.xhtml\">\n"));
        // page1 is declared with its text inside the document and may be used. ext points to a
        // file, and defaults.dtd is a file of its own; neither may be opened.
        const QString doctype = QStringLiteral(
            "<!DOCTYPE ncx SYSTEM \"defaults.dtd\" [\n"
            "  <!ENTITY page1 \"xhtml/p1.xhtml\">\n"
            "  <!ENTITY ext SYSTEM \"file://%1\">\n"
            "]>\n")
                                    .arg(path(QStringLiteral("secret/page.xhtml")));
        // The first point's src expands to xhtml/p1.xhtml. The second uses &ext; in its label, as
        // XML forbids external entities in attribute values, and its content has no src unless the
        // DTD supplies one.
        const QString points = navPoint(QStringLiteral("&page1;"), 1) +
                               QStringLiteral("<navPoint id=\"e\"><navLabel><text>&ext;</text></navLabel><content/></navPoint>\n");
        put(QStringLiteral("OEBPS/toc.ncx"), ncxDocument(points, doctype));
        LogCapture log;
        QCOMPARE(epub2pdf::parse_ncx(path(QStringLiteral("OEBPS/toc.ncx"))), QStringList({pdf(1)}));
        // Told of as a warning that names the point's document.
        QCOMPARE(log.errors(), QStringList());
        const QStringList warned = log.warnings();
        // The one warning is for the second point: without the DTD's default it has no src and is
        // skipped like any such point.
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned.first().startsWith(QStringLiteral("Failed to parse ncx: ") + path(QStringLiteral("OEBPS/"))),
                 qPrintable(warned.first()));
    }
};

// Sets up a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestPageList)
#include "test_pagelist.moc"

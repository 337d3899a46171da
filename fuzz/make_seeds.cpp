// Writes the small seed corpora of the fuzz targets (committed under
// fuzz/corpus/): fuzz_make_seeds OUTDIR.
#include "comicbuilder.h"
#include "epubbuilder.h"
#include "picture_makers.h"
#include "pagelist_fixtures.h"

#include "engine/comic/comic_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Root of the corpus, taken from the command line. main sets it before the first call of put or
// book, which both resolve their paths against it.
QString g_out;

// A failed write is only reported on stderr; the remaining seeds are still written and the exit
// code stays 0.
void put(const QString &rel, const QByteArray &bytes)
{
    if (!writeFile(QDir(g_out).filePath(rel), bytes))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(rel));
}

// The members of a book in the input format of the "book" target.
void putMembers(const QString &rel, const EpubBuilder &b)
{
    // Each member is its name, a line break and its raw content, and "\n@@ " stands between two
    // members but not before the first. Members a with content x and b with content y give
    // "a\nx\n@@ b\ny". Testing for an empty text finds the first member even when its content is
    // empty, since the line break after a name is always added.
    QByteArray out;
    for (const auto &m : b.members()) {
        if (!out.isEmpty())
            out += "\n@@ ";
        out += m.first.toUtf8() + '\n' + m.second;
    }
    put(rel, out);
}

// The builder writes to a path, so the bytes of the archive make a detour through a scratch file
// in the output folder. The one name serves every book, as each call removes the file before the
// next begins.
QByteArray book(const EpubBuilder &b)
{
    const QString path = QDir(g_out).filePath(QStringLiteral(".book.epub"));
    b.write(path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    // Closed before the removal, as Windows does not delete a file that is still open here.
    f.close();
    QFile::remove(path);
    return bytes;
}

}  // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because QGuiApplication takes the options it
    // knows, such as -platform offscreen, out of argc and argv. What is left must be the output
    // folder alone.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);

    const QByteArray jpg1 = imageBytes(testImage(8, 12, 1), "JPG", 50);
    const QByteArray jpg2 = imageBytes(testImage(8, 12, 2), "JPG", 50);
    const QByteArray png1 = imageBytes(testImage(6, 6, 3), "PNG");
    const QByteArray png2 = imageBytes(testImage(6, 6, 4, QImage::Format_ARGB32), "PNG");

    // Pictures: JPEG and PNGs of several colour types, one interlaced.
    put("pictures/rgb.jpg", jpg1);
    put("pictures/gray.jpg", imageBytes(testImage(8, 8, 5).convertToFormat(QImage::Format_Grayscale8), "JPG", 50));
    put("pictures/rgb.png", png1);
    put("pictures/rgba.png", png2);
    // The data length must fit the header: 3 x 2 grey samples of 16 bits are 12 bytes.
    put("pictures/gray16.png", pngBytes(3, 2, 0, 16, QByteArray(12, '\x40')));
    // Colour type 3 at 2 bits: a row of 4 pixels fills one byte, so two rows take 2 bytes, and the
    // 12 palette bytes are 4 entries of 3, as many as 2 bits can address.
    put("pictures/palette.png", pngBytes(4, 2, 3, 2, QByteArray("\x1b\xe4", 2), false, QByteArray(12, '\x7f')));
    // 5 x 5 pixels of 3 samples with 8 bits each make the 75 bytes; the last argument turns
    // interlacing on.
    put("pictures/interlaced.png", pngBytes(5, 5, 2, 8, QByteArray(75, '\x33'), true));
    put("pictures/rgb.jp2", jpeg2000Bytes(testImage(8, 6, 6)));
    put("pictures/gray.j2k", jpeg2000Bytes(testImage(5, 7, 7), true, true));
    put("pictures/rgb.webp", webpBytes(testImage(8, 6, 8)));
    put("pictures/lossy-alpha.webp", webpBytes(testImage(9, 5, 9), true, true, 50));

    // Page-list documents.
    put("pagelist/img.xhtml", imgPage("../pdf/p1.pdf"));
    put("pagelist/background.xhtml",
        xhtmlPage("<div style=\"background-image: url(../pdf/p7.pdf); color: red;\"></div>"));
    // The first two links lead to the same file, once with a fragment and once without, so the
    // list names a page twice when fragments are dropped.
    put("pagelist/nav.xhtml", navDocument(pageListNav({"p1.xhtml#a", "p1.xhtml", "page.xhtml"})));
    put("pagelist/toc.ncx", ncxDocument(navPoint("p1.xhtml", 1) + navPoint("page.xhtml#x", 2)));
    // One tree serves both forms of the table of contents here and the contents book below, which
    // has to contain s1.xhtml, s2.xhtml and b.jpg for the targets to resolve. It covers nesting, a
    // target with a fragment, a heading with no target of its own and an entry that points
    // straight at a picture.
    const QList<TocItem> contents = {
        {"Part 1", "s1.xhtml", {{"Chapter 1", "s1.xhtml#c1", {}}, {"Chapter 2", "s2.xhtml", {}}}},
        {"Heading", "", {{"Picture", "b.jpg", {}}}},
    };
    put("pagelist/toc-nav.xhtml", navDocument(tocNav(contents)));
    put("pagelist/toc-nested.ncx", ncxDocument(ncxPoints(contents)));

    // Books.
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", jpg1).add("OEBPS/b.jpg", jpg2);
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, "Pictures", "A", "rtl"));
        put("convert/jpeg-book.epub", book(b));
        // The same book in its unpacked form: the target packs the members itself, so a changed
        // byte in one of them does not damage the archive around it.
        putMembers("book/jpeg-book.txt", b);
        put("meta/jpeg-book.epub", book(b));
    }
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.png", png1).add("OEBPS/b.png", png2);
        QByteArray opf = makeOpf({"a.png", "b.png"}, "PNG book", "B");
        // Declares the cover in the EPUB 2 way, by manifest id. This relies on makeOpf writing a
        // dc:identifier and giving an item the id i0; without the identifier the replacement
        // changes nothing and the seed has no cover entry.
        opf.replace("<dc:identifier", "<meta name=\"cover\" content=\"i0\"/><dc:identifier");
        b.add("OEBPS/content.opf", opf);
        put("convert/png-book.epub", book(b));
        putMembers("book/png-book.txt", b);
        put("meta/png-book-cover.epub", book(b));
    }
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/xhtml/p1.xhtml", imgPage("../pdf/p1.pdf"));
        // The second page names its PDF in a style instead of an img element, so one book takes
        // both ways to a page file. The links are relative to OEBPS/xhtml, hence the "../".
        b.add("OEBPS/xhtml/p2.xhtml", xhtmlPage("<div style=\"background-image: url(../pdf/p2.pdf);\"></div>"));
        b.add("OEBPS/pdf/p1.pdf", makePdf({QSize(100, 150)}, "1"));
        b.add("OEBPS/pdf/p2.pdf", makePdf({QSize(110, 150)}, "2"));
        b.add("OEBPS/content.opf", makeOpf({"xhtml/p1.xhtml", "xhtml/p2.xhtml"}, "Pages", "C"));
        b.add("OEBPS/nav.xhtml", navDocument(pageListNav({"xhtml/p1.xhtml", "xhtml/p2.xhtml"})));
        put("convert/page-files-nav.epub", book(b));
        putMembers("book/page-files-nav.txt", b);
    }
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/xhtml/p1.xhtml", imgPage("../pdf/p1.pdf"));
        b.add("OEBPS/xhtml/p2.xhtml", imgPage("../pdf/p2.pdf"));
        b.add("OEBPS/pdf/p1.pdf", makePdf({QSize(100, 150)}, "1"));
        // Two sizes make a PDF of two pages, so the page files hold three pages for a reading
        // order of two documents.
        b.add("OEBPS/pdf/p2.pdf", makePdf({QSize(110, 150), QSize(120, 150)}, "2"));
        b.add("OEBPS/content.opf", makeOpf({"xhtml/p1.xhtml", "xhtml/p2.xhtml"}, "Pages", "C"));
        b.add("OEBPS/toc.ncx", ncxDocument(navPoint("xhtml/p1.xhtml", 1) + navPoint("xhtml/p2.xhtml#f", 2)));
        put("convert/page-files-ncx.epub", book(b));
        putMembers("book/page-files-ncx.txt", b);
    }
    {
        // A picture book with a reading order, a table of contents in both
        // forms and a language.
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", jpg1).add("OEBPS/b.jpg", jpg2);
        b.add("OEBPS/s1.xhtml", imgPage("a.jpg"));
        b.add("OEBPS/s2.xhtml", xhtmlPage("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"b.jpg\"/></svg>"));
        b.add("OEBPS/nav.xhtml", navDocument(tocNav(contents)));
        b.add("OEBPS/toc.ncx", ncxDocument(ncxPoints(contents)));
        // spineToc has to equal the id given to the toc.ncx item, as an EPUB spine refers to its
        // NCX by manifest id. The navigation document is marked by its "nav" property instead.
        PackageDescription package;
        package.item("a.jpg").item("b.jpg").page("s1.xhtml").page("s2.xhtml").item("nav.xhtml", "nav").item("toc.ncx", "", "ncx");
        package.spineToc = "ncx";
        package.title = "Contents";
        package.languages = QStringList{"ja"};
        b.add("OEBPS/content.opf", makePackage(package));
        put("convert/toc.epub", book(b));
        putMembers("book/toc.txt", b);
    }
    {
        EpubBuilder b;
        b.addContainer();
        // The title mixes an entity from the internal DTD subset, a child element and plain text;
        // read in full it is "Entity & titlexy". There are two creators, and the cover is marked
        // by the EPUB 3 property. With no spine there are no pages to convert, so this book goes
        // to the meta target alone.
        b.add("OEBPS/content.opf",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE package [<!ENTITY t \"Entity &amp; title\">]>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>&t;<i>x</i>y</dc:title>"
              "<dc:creator>A</dc:creator><dc:creator>B</dc:creator><dc:language>ja</dc:language></metadata>"
              "<manifest><item id=\"c\" href=\"c.jpg\" properties=\"cover-image\"/></manifest></package>");
        b.add("OEBPS/c.jpg", jpg1);
        put("meta/entities-cover.epub", book(b));
    }
    // Comic archives of each kind: pages in folders, junk, a ComicInfo.xml
    // with a cover and bookmarks.
    {
        // The page entries are out of order: the cover is page 1 and the bookmark "One" is on page
        // 0.
        const QByteArray info = comicInfoXml({{"Title", "T"}, {"Writer", "W"}, {"Manga", "YesAndRightToLeft"}},
                                             {{"1", "FrontCover", ""}, {"0", "", "One"}});
        // Not in reading order on purpose of the test data: sorted as text, p10.jpg comes before
        // p9.png, sorted by number after it. The __MACOSX entry has a picture's extension but no
        // picture data.
        const QList<ComicMember> members = {{"ComicInfo.xml", info, {}},
                                            {"ch 2/p10.jpg", jpg2, {}},
                                            {"ch 2/p9.png", png1, {}},
                                            {"ch 1/p1.jpg", jpg1, {}},
                                            {"__MACOSX/._p1.jpg", "x", {}}};
        const QString path = QDir(g_out).filePath(QStringLiteral(".comic"));
        // Only the first entry spells out std::pair; the braced ones take their type from it, so
        // at least one entry must keep the name.
        for (auto [format, name] : {std::pair{ComicFormat::ZipStored, "comic/pages.cbz"},
                                    {ComicFormat::Tar, "comic/pages.cbt"},
                                    {ComicFormat::SevenZip, "comic/pages.cb7"},
                                    {ComicFormat::SevenZipStored, "comic/pages-store.cb7"},
                                    {ComicFormat::Rar, "comic/pages.cbr"},
                                    {ComicFormat::Rar5, "comic/pages-rar5.cbr"}}) {
            writeComic(path, format, members);
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            put(QString::fromUtf8(name), bytes);
            f.close();
            QFile::remove(path);
            // The headers of the 7-Zip archives, for the header reader.
            quint64 at = 0, size = 0;
            // The first 32 bytes of a 7-Zip file are its fixed start header, which tells where the
            // real header lies. That range alone is cut out of the archive, so
            // comic/pages-store.cb7 also gives sevenzip/pages-store.bin.
            if ((format == ComicFormat::SevenZip || format == ComicFormat::SevenZipStored) &&
                epub2pdf::engine::seven_zip_header_place(bytes.left(32), at, size))
                put(QStringLiteral("sevenzip/") + QFileInfo(QString::fromUtf8(name)).completeBaseName() + ".bin",
                    bytes.mid(qsizetype(at), qsizetype(size)));
        }
    }
    return 0;
}

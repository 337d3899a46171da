// The conversion driver: which books become image books, which pictures
// become pages, where files land and what is left behind.
#include "crc_forge.h"
#include "epubbuilder.h"
#include "logcapture.h"
#include "engine/epub/package.h"
#include "engine/epub/unpack.h"
#include "engine/epub2pdf.h"
#include "portable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// Pictures made in memory, `w` by `h` pixels. The tests count on different seeds giving different
// bytes; with equal ones the second picture would be dropped as a repeat.
QByteArray jpg(int w, int h, int seed)
{
    return imageBytes(testImage(w, h, seed), "JPG", 90);
}

QByteArray png(int w, int h, int seed)
{
    return imageBytes(testImage(w, h, seed), "PNG");
}

// `jpeg` with a comment segment holding `comment` right after its start marker.
QByteArray jpegWithComment(const QByteArray &jpeg, const QByteArray &comment)
{
    // FF FE is the JPEG marker for a comment. The size 2 is given explicitly, so exactly these two
    // bytes are taken.
    QByteArray segment("\xFF\xFE", 2);
    // The length field counts its own two bytes but not the marker, high byte first. A comment of
    // 300 bytes gives 302, written as 01 2E. The two bytes limit a comment to 65533 bytes.
    const int length = int(comment.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    // The first two bytes are the start marker, which has to remain in front; the segment goes
    // between it and the rest of the file.
    return jpeg.left(2) + segment + comment + jpeg.mid(2);
}

// `png` with `trailer` after its end chunk, where readers stop. (Bytes in a
// chunk would not do: the chunk's own CRC-32 cancels what they change.)
QByteArray pngWithTrailer(const QByteArray &png, const QByteArray &trailer)
{
    return png + trailer;
}

// Two files made from `a` and `b` by `wrap` (which puts its second argument
// into the file) with the same size and the same CRC-32 but other bytes.
QPair<QByteArray, QByteArray> colliding(const QByteArray &a, const QByteArray &b,
                                        QByteArray (*wrap)(const QByteArray &, const QByteArray &))
{
    // Both files are filled up to this common length. With sizes 1000 and 1200 it is 1216: `a`
    // gets 216 filler bytes, `b` gets 12 and the 4 patch bytes. The 16 spare bytes keep the filler
    // of the larger file from becoming negative.
    const int length = int(qMax(a.size(), b.size())) + 16;
    const QByteArray x = wrap(a, QByteArray(length - int(a.size()), 'a'));
    const QByteArray fixed(length - int(b.size()) - 4, 'b');
    // Builds the second file around a candidate patch. The 4 bytes at the end of the filler are
    // the only ones that change, and 32 free bits are as many as a CRC-32 has.
    const auto make = [&](const QByteArray &patch) { return wrap(b, fixed + patch); };
    const std::optional<QByteArray> patch = forgeCrc(make, crc32Of(x));
    if (!patch)
        qFatal("no CRC-32 collision found");
    // Stops the program, since the tests would say nothing with a pair that does not collide.
    return {x, make(*patch)};
}

// Page sizes as text in page order, such as "50x75". The tests tell pictures apart by them, so
// pictures in one book are given different widths wherever the order or the choice of pages
// matters.
QStringList sizesOf(const PdfReadback &r)
{
    QStringList out;
    for (const PdfImage &p : r.pages)
        out << QStringLiteral("%1x%2").arg(p.page_width).arg(p.page_height);
    return out;
}

// Names of the direct children only, hidden ones included. A folder that does not exist also gives
// an empty list.
QStringList entriesBelow(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A package document naming two pictures, with the given <metadata> content.
QByteArray opfWithMetadata(const QString &metadata)
{
    // `metadata` is inserted as markup without escaping, so callers can pass whole elements. The
    // two hrefs are fixed: a caller has to add a.jpg and b.jpg beside the document, and two of
    // them are needed for an image book.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">\n"
                          "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</metadata>\n"
                          "  <manifest>\n"
                          "    <item id=\"a\" href=\"a.jpg\" media-type=\"image/jpeg\"/>\n"
                          "    <item id=\"b\" href=\"b.jpg\" media-type=\"image/jpeg\"/>\n"
                          "  </manifest>\n"
                          "  <spine/>\n"
                          "</package>\n")
        .arg(metadata)
        .toUtf8();
}

// The value of the first field with this key. An absent key gives an empty string, the same as an
// empty value, which is what the row without a creator expects.
QString metaValue(const epub2pdf::MetaMap &meta, const QString &key)
{
    for (const auto &field : meta) {
        if (field.first == key)
            return field.second;
    }
    return QString();
}

}  // namespace

// All tests work in one folder, and rows of one test often reuse the same file names. Where a test
// expects no output, it removes or avoids the file of an earlier row first. cleanup() runs after
// every row and adds its own check to each.
class TestConvert : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString tmp_;  // the engine's temporary area during these tests

    QString path(const QString &name) const { return work_.filePath(name); }

    // Writes a book with the given pictures under OEBPS/ and a package
    // document naming `hrefs`.
    QString book(const QString &name, const QList<QPair<QString, QByteArray>> &pictures, const QStringList &hrefs,
                 const QString &title = QString(), const QString &direction = QString())
    {
        // Pictures and hrefs are separate arguments so that a test can name files the book lacks,
        // name one twice or list them in another order. The direction is handed on to makeOpf()
        // along with the title.
        EpubBuilder b;
        b.addContainer();
        for (const auto &p : pictures)
            b.add(QStringLiteral("OEBPS/") + p.first, p.second);
        b.add(QStringLiteral("OEBPS/content.opf"), makeOpf(hrefs, title, QStringLiteral("Author A"), direction));
        const QString file = path(name);
        // A helper that returns a value cannot use QVERIFY, which leaves the function with a plain
        // return; so a failure here ends the program.
        if (!b.write(file))
            qFatal("cannot write test book");
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        tmp_ = work_.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        // Moves the temporary area into a folder of this test, where nothing else writes, so that
        // cleanup() may treat any entry as a leftover.
        set_temp_area(tmp_);
        // Confirms that Qt really uses the new area. Otherwise cleanup() would watch a folder that
        // is never used and always succeed.
        QCOMPARE(QDir::tempPath(), QDir(tmp_).absolutePath());
    }

    void cleanup()
    {
        // Every conversion removes its temporary folder, failures included.
        QCOMPARE(entriesBelow(tmp_), QStringList());
    }

    void inputName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("lower") << "a.epub" << true;
        QTest::newRow("upper") << "B.EPUB" << true;
        // The content is the same valid book. Under another extension it is passed over quietly:
        // no output, and no exception either, which would fail the test.
        QTest::newRow("zip") << "c.zip" << false;
    }
    void inputName()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        const QString in = book(name, {{"p1.jpg", jpg(40, 60, 1)}, {"p2.jpg", jpg(40, 60, 2)}}, {"p1.jpg", "p2.jpg"});
        // The output is named after the input, as in "a.epub.pdf", so a row cannot find the file
        // written by another.
        const QString out = path(name + ".pdf");
        epub2pdf::convert(in, out);
        QCOMPARE(QFileInfo::exists(out), written);
    }

    void pictureGroups_data()
    {
        QTest::addColumn<QStringList>("files");  // name:width, made as JPEG or PNG by extension
        QTest::addColumn<QStringList>("hrefs");
        QTest::addColumn<QStringList>("pages");  // expected page sizes, empty: no output

        // A single picture reference does not make an image book, so nothing is written.
        QTest::newRow("one href only") << QStringList{"p1.jpg:50"} << QStringList{"p1.jpg"} << QStringList();
        // Two references are enough even when they name one file, yet its picture becomes one
        // page. The threshold counts references, while the pages count different pictures.
        QTest::newRow("same file twice") << QStringList{"p1.jpg:50"} << QStringList{"p1.jpg", "p1.jpg"}
                                         << QStringList{"50x75"};
        QTest::newRow("jpeg only") << QStringList{"a.jpeg:50", "b.jpeg:52"} << QStringList{"a.jpeg", "b.jpeg"}
                                   << QStringList{"50x75", "52x75"};
        QTest::newRow("upper-case extension") << QStringList{"P1.JPG:50", "P2.JPG:52"}
                                              << QStringList{"P1.JPG", "P2.JPG"} << QStringList{"50x75", "52x75"};
        // The expected widths 54, 50, 52 follow the references c, a, b. The order of the names or
        // of the archive would give 50, 52, 54.
        QTest::newRow("manifest order, not file order")
            << QStringList{"a.jpg:50", "b.jpg:52", "c.jpg:54"} << QStringList{"c.jpg", "a.jpg", "b.jpg"}
            << QStringList{"54x75", "50x75", "52x75"};
        // The absent file still counts towards the two references needed, but gives no page and no
        // failure.
        QTest::newRow("missing file skipped") << QStringList{"a.jpg:50"} << QStringList{"a.jpg", "gone.jpg"}
                                              << QStringList{"50x75"};
        // "%20" in the reference has to be decoded to a space before the file is looked up under
        // its real name.
        QTest::newRow("percent-encoded href") << QStringList{"my page.jpg:50", "b.jpg:52"}
                                              << QStringList{"my%20page.jpg", "b.jpg"} << QStringList{"50x75", "52x75"};
        QTest::newRow("600x900") << QStringList{"a.png:600", "b.png:600"} << QStringList{"a.png", "b.png"}
                                 << QStringList{"600x900", "600x900"};
    }
    void pictureGroups()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, hrefs);
        QFETCH(QStringList, pages);
        QList<QPair<QString, QByteArray>> pictures;
        int seed = 0;
        for (const QString &f : files) {
            // An entry such as "a.png:600" is split into the name "a.png" and the width 600. The
            // height is 75 except for width 600, where it is 900.
            const QString name = f.section(':', 0, 0);
            const int w = f.section(':', 1).toInt();
            const int h = w == 600 ? 900 : 75;
            pictures.append({name, name.endsWith("png") ? png(w, h, ++seed) : jpg(w, h, ++seed)});
        }
        const QString out = path(QStringLiteral("groups.pdf"));
        // All rows write to the same file, so an earlier result must be gone before a row can show
        // that nothing was written.
        QFile::remove(out);
        epub2pdf::convert(book(QStringLiteral("groups.epub"), pictures, hrefs), out);
        if (pages.isEmpty()) {
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(sizesOf(r), pages);
    }

    void laterGroupReplacesEarlier()
    {
        // 40 JPEG pictures and 2 PNG pictures: the PNG group is written last.
        QList<QPair<QString, QByteArray>> pictures;
        QStringList hrefs;
        // Each picture has its own seed, so none is dropped as a repeat and the warning can name
        // the full 40.
        for (int i = 0; i < 40; ++i) {
            pictures.append({QStringLiteral("j%1.jpg").arg(i), jpg(20, 30, i)});
            hrefs << QStringLiteral("j%1.jpg").arg(i);
        }
        pictures.append({"a.png", png(31, 33, 100)});
        pictures.append({"b.png", png(32, 33, 101)});
        hrefs << "a.png" << "b.png";
        const QString out = path("mixed.pdf");
        LogCapture log;
        const QString in = book("mixed.epub", pictures, hrefs);
        epub2pdf::convert(in, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The two PNG pages win over 40 JPEG pages: the group written last decides, not the larger
        // one.
        QCOMPARE(sizesOf(r), (QStringList{"31x33", "32x33"}));
        // The 40 JPEG pages left out are said, naming the book.
        QCOMPARE(log.warnings(), (QStringList{shown_path(in) + QStringLiteral(": 40 pictures (jpg) are left out: "
                                                                          "the pages are the png pictures only")}));
    }

    void upperCaseHrefAttribute()
    {
        EpubBuilder b;
        // The book has no container file, so the package document has to be found without one. The
        // references are relative to its folder: "IMG/P1.JPG" means OEBPS/IMG/P1.JPG.
        b.add("OEBPS/IMG/P1.JPG", jpg(41, 50, 1)).add("OEBPS/IMG/P2.JPG", jpg(42, 50, 2));
        b.add("OEBPS/content.opf", "<package><manifest><item HREF=\"IMG/P1.JPG\"/><item Href=\"IMG/P2.JPG\"/>"
                                   "</manifest></package>");
        const QString in = path("upper.epub");
        QVERIFY(b.write(in));
        const QString out = path("upper.pdf");
        epub2pdf::convert(in, out);
        QCOMPARE(sizesOf(readPdf(out)), (QStringList{"41x50", "42x50"}));
    }

    // Repeated pictures are told by size and CRC-32 first: two different
    // pictures that share both still give two pages, and one picture under
    // two names gives one.
    void equalSizeAndCrcTwoPictures_data()
    {
        // `identical` puts the same bytes under both names and expects one page. Otherwise the two
        // files only share size and CRC-32 and both pages must appear, with widths 50 and 52.
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("identical");
        QTest::addColumn<QStringList>("pages");
        const QStringList two{"50x60", "52x60"};
        const QStringList one{"50x60"};
        QTest::newRow("JPEG, deflated") << "jpg" << false << false << two;
        QTest::newRow("JPEG, stored") << "jpg" << true << false << two;
        QTest::newRow("PNG, deflated") << "png" << false << false << two;
        QTest::newRow("PNG, stored") << "png" << true << false << two;
        QTest::newRow("JPEG repeated, stored") << "jpg" << true << true << one;
        QTest::newRow("PNG repeated, deflated") << "png" << false << true << one;
    }

    void equalSizeAndCrcTwoPictures()
    {
        QFETCH(QString, ext);
        QFETCH(bool, stored);
        QFETCH(bool, identical);
        QFETCH(QStringList, pages);
        const bool is_jpeg = ext == QLatin1String("jpg");
        const QByteArray a = is_jpeg ? jpg(50, 60, 1) : png(50, 60, 1);
        const QByteArray b = is_jpeg ? jpg(52, 60, 2) : png(52, 60, 2);
        // The filler goes where a reader ignores it, so each file still decodes to its own
        // picture: a comment segment in JPEG, bytes after the end chunk in PNG.
        const auto pair = colliding(a, b, is_jpeg ? jpegWithComment : pngWithTrailer);
        // The next three checks make sure the pair is what the test needs: equal size, equal
        // CRC-32, different bytes. Without them a fault in the helper would look like a good
        // result.
        QCOMPARE(pair.first.size(), pair.second.size());
        QCOMPARE(crc32Of(pair.first), crc32Of(pair.second));
        QVERIFY(pair.first != pair.second);
        EpubBuilder builder;
        builder.setStored(stored);
        builder.addContainer();
        builder.add("OEBPS/a." + ext, pair.first);
        builder.add("OEBPS/b." + ext, identical ? pair.first : pair.second);
        builder.add("OEBPS/content.opf", makeOpf({"a." + ext, "b." + ext}, QString(), QStringLiteral("Author A")));
        const QString in = path("collide.epub");
        QVERIFY(builder.write(in));
        const QString out = path("collide.pdf");
        epub2pdf::convert(in, out);
        QCOMPARE(sizesOf(readPdf(out)), pages);
    }

    void sameContentTwoNames()
    {
        const QByteArray a = jpg(50, 60, 1);
        const QString out = path("dupes.pdf");
        epub2pdf::convert(book("dupes.epub", {{"a.jpg", a}, {"b.jpg", jpg(51, 60, 2)}, {"c.jpg", a}}, {"a.jpg", "b.jpg", "c.jpg"}),
                out);
        // The repeat is found although another picture lies between the two, and it is the first
        // place that is kept: a, b, a gives the pages a, b.
        QCOMPARE(sizesOf(readPdf(out)), (QStringList{"50x60", "51x60"}));
    }

    void groupOfMissingFilesWritesNothing()
    {
        const QString out = path("kept.pdf");
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
        f.close();
        // Two references qualify as a group, but neither file exists. The conversion ends without
        // an exception and without touching the file already at the output path.
        epub2pdf::convert(book("missing.epub", {}, {"x.jpg", "y.jpg"}), out);
        QFile again(out);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("earlier"));
    }

    void escapingHrefsAreSkipped()
    {
        // A real picture outside the temporary folder, reached by ".." steps
        // and by an absolute path: neither becomes a page.
        const QString outside = path("outside.jpg");
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The size 77 by 77 occurs nowhere else in this test, so a page made from the outside
        // picture could not be mistaken for another.
        f.write(jpg(77, 77, 9));
        f.close();
        // temp area: <work>/tmp/vellumark-XXXXXX/OEBPS/content.opf
        const QString up = QStringLiteral("../../../outside.jpg");
        const QString out = path("escape.pdf");
        epub2pdf::convert(book("escape.epub", {{"in.jpg", jpg(20, 20, 1)}}, {"in.jpg", up, outside}), out);
        QCOMPARE(sizesOf(readPdf(out)), QStringList{"20x20"});
    }

    // With two pictures the book becomes an image book and the broken page list does no harm. With
    // one there is no group, the page list is read, and its failure has to reach the caller.
    void pageListFailureOnlyMattersWithoutPictures_data()
    {
        QTest::addColumn<QStringList>("hrefs");
        QTest::addColumn<bool>("throws");
        QTest::newRow("picture group qualifies") << QStringList{"a.jpg", "b.jpg"} << false;
        QTest::newRow("no picture group") << QStringList{"a.jpg"} << true;
    }
    void pageListFailureOnlyMattersWithoutPictures()
    {
        QFETCH(QStringList, hrefs);
        QFETCH(bool, throws);
        EpubBuilder b;
        b.add("OEBPS/a.jpg", jpg(20, 30, 1)).add("OEBPS/b.jpg", jpg(21, 30, 2));
        b.add("OEBPS/content.opf", makeOpf(hrefs));
        // A page-list link without href: reading the page list fails.
        b.add("OEBPS/nav.xhtml", "<html xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
                                 "<nav epub:type=\"page-list\"><ol><li><a>1</a></li></ol></nav></body></html>");
        const QString in = path("navfail.epub");
        QVERIFY(b.write(in));
        const QString out = path("navfail.pdf");
        QFile::remove(out);
        QString text;
        // The exception is turned into text so that both rows run the same code; an empty text
        // means that nothing was thrown.
        try {
            epub2pdf::convert(in, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        if (throws) {
            // The message must mention the href, which ties the failure to the page-list link and
            // not to some other error.
            QVERIFY2(text.contains("href"), qPrintable(text));
            QVERIFY(!QFileInfo::exists(out));
        } else {
            QCOMPARE(text, QString());
            QCOMPARE(sizesOf(readPdf(out)), (QStringList{"20x30", "21x30"}));
        }
    }

    void documentInformation_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("expected");
        // Only right-to-left books get an entry for the reading direction. "ltr" and no direction
        // at all both leave it out.
        QTest::newRow("rtl") << "rtl" << "/R2L";
        QTest::newRow("ltr") << "ltr" << "";
        QTest::newRow("none") << "" << "";
    }
    void documentInformation()
    {
        QFETCH(QString, direction);
        QFETCH(QString, expected);
        const QString in = book("info.epub", {{"a.jpg", jpg(20, 20, 1)}, {"b.jpg", jpg(20, 20, 2)}}, {"a.jpg", "b.jpg"},
                                QStringLiteral("漫画 Title"), direction);
        const QString out = path("info.pdf");
        epub2pdf::convert(in, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The title mixes Chinese characters and Latin letters, so it survives only if the PDF
        // string is written in a Unicode form.
        QCOMPARE(r.title, QStringLiteral("漫画 Title"));
        QCOMPARE(r.author, QStringLiteral("Author A"));
        QCOMPARE(r.producer, QStringLiteral("Tallowmere Vellumark 1.0.1.44"));
        // No creation or change date is written. One would differ from run to run, and
        // sameBookSameBytes() could not hold.
        QVERIFY(!r.has_dates);
        QCOMPARE(r.direction, expected);
    }

    // The book list's title and author and the PDF's come from one reading
    // of the package document.
    void titleAndAuthorAgreeWithBookList_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        // The title ends at its first child element: "vol. 2" inside the span and " extra" after
        // it are both left out. Several creators are joined by a comma without a space.
        QTest::newRow("two creators, title with a child element")
            << "<dc:title>Lone Harbor<span xmlns=\"urn:x\">vol. 2</span> extra</dc:title>"
               "<dc:creator>Ann Lee</dc:creator><dc:creator>Bo Park</dc:creator>"
            << "Lone Harbor" << "Ann Lee,Bo Park";
        // White space is removed at both ends only; the two spaces inside "Tide  Pools" remain.
        QTest::newRow("white space around the title")
            << "<dc:title>\n   Tide  Pools \n</dc:title><dc:creator> Cy </dc:creator>" << "Tide  Pools" << "Cy";
        QTest::newRow("two titles") << "<dc:title>One</dc:title><dc:title>Two</dc:title>" << "One,Two" << "";
    }
    void titleAndAuthorAgreeWithBookList()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, title);
        QFETCH(QString, author);
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", jpg(20, 20, 1)).add("OEBPS/b.jpg", jpg(20, 20, 2));
        b.add("OEBPS/content.opf", opfWithMetadata(metadata));
        const QString in = path("agree.epub");
        QVERIFY(b.write(in));
        const epub2pdf::MetaMap meta = epub2pdf::epubMeta(in, QString());
        // The book list's value is trimmed here, while the PDF's title and author are compared as
        // they stand: the conversion has to do its own trimming.
        QCOMPARE(metaValue(meta, "title").trimmed(), title);
        QCOMPARE(metaValue(meta, "creator").trimmed(), author);
        const QString out = path("agree.pdf");
        epub2pdf::convert(in, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.title, title);
        QCOMPARE(r.author, author);
    }

    // Two members with the package document's name: the book list and the
    // conversion both read the one that unpacking keeps, the last.
    void duplicatePackageDocument()
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", jpg(20, 20, 1)).add("OEBPS/b.jpg", jpg(20, 20, 2));
        b.add("OEBPS/content.opf", opfWithMetadata("<dc:title>First</dc:title>"));
        // Written under a name of the same length, renamed in the archive's
        // bytes below: libzip refuses to write two members of one name.
        b.add("OEBPS/content.opX", opfWithMetadata("<dc:title>Second</dc:title>"));
        const QString in = path("duplicate.epub");
        QVERIFY(b.write(in));
        QFile f(in);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Finding the name exactly twice shows that the replacement below touches the two header
        // fields of this one member and nothing in the packed data.
        QCOMPARE(bytes.count("OEBPS/content.opX"), 2);  // local header and directory
        // The new name has the same length, so all offsets stored in the archive stay right. The
        // CRC-32 of a member covers its data and not its name, so that stays valid as well.
        bytes.replace("OEBPS/content.opX", "OEBPS/content.opf");
        // The bytes are written over the old ones from the start; as the size is unchanged,
        // nothing of the old file remains at the end.
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();

        QCOMPARE(metaValue(epub2pdf::epubMeta(in, QString()), "title"), QStringLiteral("Second"));
        const QString out = path("duplicate.pdf");
        epub2pdf::convert(in, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.title, QStringLiteral("Second"));
    }

    void sameBookSameBytes()
    {
        const QString in = book("same.epub", {{"a.jpg", jpg(20, 20, 1)}, {"b.png", png(20, 20, 2)},
                                              {"c.png", png(21, 20, 3)}},
                                {"a.jpg", "b.png", "c.png"}, "Same");
        epub2pdf::convert(in, path("same1.pdf"));
        epub2pdf::convert(in, path("same2.pdf"));
        QFile a(path("same1.pdf")), b(path("same2.pdf"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Equal bytes mean that no time, random value, temporary folder or output name gets into
        // the file, since the two runs differ in all of these.
        QCOMPARE(a.readAll(), b.readAll());
    }

    // The identifier is made from the pictures, not from hashing the output:
    // books that differ only in one picture's pixels still get different ones.
    void documentIdFollowsContent()
    {
        // Converts a small book and returns both halves of the PDF's identifier. Title, author and
        // picture sizes are the same for each call; only the seed of the second picture varies.
        auto idOf = [&](const QString &name, int seed) {
            const QString in = book(name + ".epub", {{"a.jpg", jpg(20, 20, 1)}, {"b.jpg", jpg(20, 20, seed)}},
                                    {"a.jpg", "b.jpg"}, "Same title");
            const QString out = path(name + ".pdf");
            epub2pdf::convert(in, out);
            QFile f(out);
            if (!f.open(QIODevice::ReadOnly))
                return QStringList();
            // The trailer with the identifier stands at the end of a PDF, so the last 300 bytes
            // are enough to search. If it is not found, the list is empty and the size checks
            // below fail before anything is indexed.
            const QString tail = QString::fromLatin1(f.readAll().right(300));
            const QRegularExpressionMatch m =
                QRegularExpression("/ID \\[<([0-9a-f]{32})><([0-9a-f]{32})>\\]").match(tail);
            return m.hasMatch() ? QStringList{m.captured(1), m.captured(2)} : QStringList();
        };
        const QStringList one = idOf("id1", 2), two = idOf("id2", 3);
        QCOMPARE(one.size(), 2);
        QCOMPARE(two.size(), 2);
        // The first half of a PDF identifier stays for the life of a document and the second
        // changes with each update. In a newly written file they are equal.
        QCOMPARE(one[0], one[1]);
        QVERIFY(one[0] != two[0]);
    }

    void badPictureFailsAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The first component uses a quantization table that the file never
        // defines: libjpeg-turbo cannot decode the scan.
        QByteArray undecodable = jpg(60, 60, 1);
        undecodable[undecodable.indexOf("\xff\xc0") + 11] = char(3);
        QByteArray damaged = png(60, 60, 2);
        // Changes one byte a little way into the compressed data and leaves the length alone. XOR
        // with a value other than 0 always alters the byte, so the chunk's CRC-32 no longer fits.
        damaged[damaged.indexOf("IDAT") + 10] = char(damaged[damaged.indexOf("IDAT") + 10] ^ 0x55);
        QTest::newRow("JPEG scan that cannot be decoded") << undecodable;
        QTest::newRow("PNG chunk damaged") << damaged;
        QTest::newRow("not a picture") << QByteArray("this is text, not a picture");
        QTest::newRow("empty file") << QByteArray();
    }
    void badPictureFailsAndWritesNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString out = path("bad.pdf");
        QFile::remove(out);
        // The first picture is good and only the second is bad, so a book that starts well must
        // still end without any output.
        const QString in = book("bad.epub", {{"a.jpg", jpg(20, 20, 1)}, {"b.jpg", bytes}}, {"a.jpg", "b.jpg"});
        QString text;
        try {
            epub2pdf::convert(in, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        // The message has to name the picture at fault, so that it can be found in a book with
        // hundreds of pages.
        QVERIFY2(text.contains("b.jpg"), qPrintable(text));
        QVERIFY(!QFileInfo::exists(out));
        // No temporary file left beside the output either.
        QCOMPARE(QDir(work_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void missingOutputFolderFails()
    {
        const QString in = book("nofolder.epub", {{"a.jpg", jpg(20, 20, 1)}, {"b.jpg", jpg(20, 20, 2)}},
                                {"a.jpg", "b.jpg"});
        const QString out = path("no/such/folder/out.pdf");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::convert(in, out));
        // Looks at the topmost folder of the path: the conversion may not have made even part of
        // it.
        QVERIFY(!QFileInfo::exists(path("no")));
    }

    void notAZipArchiveFails()
    {
        const QString in = path("broken.epub");
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The text begins with the same two letters as a real archive, so a look at those alone
        // would accept it.
        f.write("PK but not really a zip archive");
        f.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::convert(in, path("broken.pdf")));
        QVERIFY(!QFileInfo::exists(path("broken.pdf")));
    }

    void packageNotUtf8Fails()
    {
        EpubBuilder b;
        b.add("a.jpg", jpg(20, 20, 1)).add("b.jpg", jpg(20, 20, 2));
        // The bytes FF and FE never occur in UTF-8. Both pictures exist and are named, so the
        // encoding is the only thing this book can fail on.
        b.add("content.opf", "<package><item href=\"a.jpg\"/><item href=\"b.jpg\"/> \xff\xfe</package>");
        QVERIFY(b.write(path("latin.epub")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::convert(path("latin.epub"), path("latin.pdf")));
        QVERIFY(!QFileInfo::exists(path("latin.pdf")));
    }

    void memberNamesStayInside_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("landed");
        QTest::newRow("parent steps") << "../../evil.txt" << "evil.txt";
        // Steps to a parent are dropped, not carried out: the folder "a" is kept where resolving
        // the path would cancel it.
        QTest::newRow("inner parent steps") << "a/../../b/evil.txt" << "a/b/evil.txt";
        QTest::newRow("absolute") << "/etc/evil.txt" << "etc/evil.txt";
        // The backslash counts as a separator and the drive is cut off, on every platform, so the
        // result does not depend on where the archive is unpacked.
        QTest::newRow("drive letter") << "C:\\Windows\\evil.txt" << "Windows/evil.txt";
        QTest::newRow("drive with slash") << "D:/evil.txt" << "evil.txt";
        QTest::newRow("dot steps") << "./a/./evil.txt" << "a/evil.txt";
        QTest::newRow("backslashes") << "a\\..\\..\\evil.txt" << "a/evil.txt";
    }
    void memberNamesStayInside()
    {
        QFETCH(QString, member);
        QFETCH(QString, landed);
        QCOMPARE(epub2pdf::engine::safe_member_path(member), landed);

        EpubBuilder b;
        b.add(member, "x");
        const QString zip = path("members.epub");
        QVERIFY(b.write(zip));
        QTemporaryDir outer;
        // Two levels below `outer`, so that even "../../evil.txt" taken literally would land
        // inside the temporary folder, where the checks below can see it.
        const QString into = outer.filePath("inside/deeper");
        QVERIFY(QDir().mkpath(into));
        epub2pdf::engine::unpack_epub(zip, into);
        QVERIFY(QFileInfo(QDir(into).filePath(landed)).isFile());
        // Nothing appeared beside the target folder.
        QCOMPARE(entriesBelow(outer.path()), QStringList{"inside"});
        QCOMPARE(entriesBelow(outer.filePath("inside")), QStringList{"deeper"});
    }

    void pictureHrefs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("found");
        // The match stops at the first ".jpg", so the rest of the value is not part of the result.
        QTest::newRow("shortest") << "<i href=\"a.jpg.jpg\"/>" << "jpg" << QStringList{"a.jpg"};
        // The search ends at the closing quote of the href value. The ".jpg" behind it belongs to
        // another attribute.
        QTest::newRow("not across quote") << "<i href=\"a.png\" x=\"b.jpg\"/>" << "jpg" << QStringList();
        QTest::newRow("not across line") << "<i href=\"a\nb.jpg\"/>" << "jpg" << QStringList();
        QTest::newRow("single quotes") << "<i href='a.jpg'/>" << "jpg" << QStringList();
        QTest::newRow("jpg is not jpeg") << "<i href=\"a.jpeg\"/>" << "jpg" << QStringList();
        QTest::newRow("case") << "<i HREF=\"A.JPG\"/><i href=\"b.Jpg\"/>" << "jpg" << QStringList{"A.JPG", "b.Jpg"};
        // What follows the ending is not examined, so "a.jpgx" still gives "a.jpg".
        QTest::newRow("longer ending") << "<i href=\"a.jpgx\"/>" << "jpg" << QStringList{"a.jpg"};
        QTest::newRow("empty value") << "<i href=\"\"/><i href=\".jpg\"/>" << "jpg" << QStringList{".jpg"};
        // From the first href the scan meets a quote before any ".jpg". It must then go on inside
        // the part already passed, or it would miss the second href that begins there.
        QTest::newRow("href in a value") << "<i href=\"x href=\"y.jpg\"/>" << "jpg" << QStringList{"y.jpg"};
        QTest::newRow("href right after href") << "<i href=\"href=\"z.png\"/>" << "png" << QStringList{"z.png"};
        QTest::newRow("carriage return") << "<i href=\"a\rb.webp\"/><i href=\"c.webp\">" << "webp"
                                         << QStringList{"c.webp"};
        // After a match the next one needs an href of its own, so the second name in the same
        // value is not reported.
        QTest::newRow("many in one value") << "<i href=\"a.jp2 b.jp2\"/>" << "jp2" << QStringList{"a.jp2"};
        QTest::newRow("no closing quote") << "<i href=\"d.j2k" << "j2k" << QStringList{"d.j2k"};
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("<i href=\"\u00e9t\u00e9.JPF\"/>") << "jpf"
                                              << QStringList{QString::fromUtf8("\u00e9t\u00e9.JPF")};
        QTest::newRow("dots without the ending") << "<i href=\"a.b.c\"/><i href=\"..png\"/>" << "png"
                                                 << QStringList{"..png"};
    }
    void pictureHrefs()
    {
        QFETCH(QString, text);
        QFETCH(QString, ext);
        QFETCH(QStringList, found);
        // Two independent checks: the result written down in the row, and below it the regular
        // expression. A new row whose expected list disagrees with the pattern is noticed this
        // way.
        QCOMPARE(epub2pdf::engine::picture_hrefs(text, ext), found);
        // What the scan stands for: the look-behind pattern.
        const QRegularExpression re(QStringLiteral("(?<=href=\")[^\"\\r\\n]*?\\.") + QRegularExpression::escape(ext),
                                    QRegularExpression::CaseInsensitiveOption);
        QStringList matched;
        for (auto it = re.globalMatch(text); it.hasNext();)
            matched.append(it.next().captured(0));
        QCOMPARE(epub2pdf::engine::picture_hrefs(text, ext), matched);
    }

    void fileMd5()
    {
        const QString f = path("md5.txt");
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        // The published MD5 value of the three bytes "abc". The two lines after it show that an
        // absent file and a folder give an empty string and no exception.
        QCOMPARE(epub2pdf::getFileMd5(f), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(epub2pdf::getFileMd5(path("none.txt")), QString());
        QCOMPARE(epub2pdf::getFileMd5(work_.path()), QString());
    }

    void rmdirRemovesTreeAndIgnoresOthers()
    {
        const QString d = path("tree");
        QVERIFY(QDir().mkpath(d + "/a/b"));
        QFile f(d + "/a/b/x");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The folder holds two nested folders with a file in the innermost, so the whole tree has
        // to go; QDir's own rmdir() would refuse a folder that is not empty.
        epub2pdf::rmdir(d);
        QVERIFY(!QFileInfo::exists(d));
        epub2pdf::rmdir(path("never-there"));  // no failure
        const QString file = path("plain.txt");
        QFile p(file);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.close();
        epub2pdf::rmdir(file);  // not a folder: left alone
        QVERIFY(QFileInfo::exists(file));
    }
};

// Supplies main() with an application object and runs the slots above. The class is declared in a
// .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestConvert)
#include "test_convert.moc"

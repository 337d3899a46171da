// Book metadata and cover thumbnail read straight from the archive.
#include "common/common.h"
#include "engine/epub2pdf.h"

#include "epubbuilder.h"
#include "logcapture.h"
#include "pagelist_fixtures.h"
#include "portable.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <turbojpeg.h>

namespace {

// Builds a package document from its parts. All three texts are put in by one arg() call, which
// does not search inserted text for place markers, so an href with "%20" passes through unchanged.
// The doctype stands between the XML declaration and the root element, the only place XML allows
// it.
QByteArray opfText(const QString &metadata, const QString &manifest = QString(), const QString &doctype = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n%3"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">\n"
                          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n%1\n</metadata>\n"
                          "<manifest>\n%2\n</manifest>\n<spine/>\n</package>\n")
        .arg(metadata, manifest, doctype)
        .toUtf8();
}

QByteArray containerText(const QString &rootfiles)
{
    // Takes whole rootfiles elements rather than a path, so that rows can give several, or one in
    // a foreign namespace.
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                          "%1\n</container>\n")
        .arg(rootfiles)
        .toUtf8();
}

QImage filled(int width, int height, QColor color, QImage::Format format = QImage::Format_RGB32)
{
    // The pixels of a new QImage are undefined until fill() sets them.
    QImage image(width, height, format);
    // One colour nearly everywhere, so that a lossy format changes it little.
    image.fill(color);
    // A darker left column, so that scaling has something to do.
    for (int y = 0; y < height; ++y)
        image.setPixelColor(0, y, color.darker());
    return image;
}

QByteArray jpeg(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    return imageBytes(filled(width, height, QColor(40, 120, 200), format), "JPG", 90);
}

// Keeps the order of the map, so comparing the lists checks the order of the keys as well as the
// values. "title=" stands for a key with an empty value, which differs from a key that is absent.
QStringList flatten(const epub2pdf::MetaMap &meta)
{
    QStringList out;
    for (const auto &kv : meta)
        out.append(kv.first + QLatin1Char('=') + kv.second);
    return out;
}

// Number of colour components of a JPEG file (0 when unreadable).
int jpegComponents(const QByteArray &bytes)
{
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    // Reads the header only; no pixels are decoded.
    const int rc = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp, &colorspace);
    // Released before the result is examined, so both ways out free the handle.
    tjDestroy(handle);
    if (rc != 0)
        return 0;
    // Only grey counts as one component; each other colour space, YCbCr included, is reported as
    // 3.
    return colorspace == TJCS_GRAY ? 1 : 3;
}

// Gives empty bytes for a file that cannot be opened, the same as for an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Its content "c" is the id in COVER_ITEM; the two must change together or the cover is no longer
// found.
const char *const COVER_META = "<meta name=\"cover\" content=\"c\"/>";
// The href is relative to the package document: with OEBPS/content.opf it means
// OEBPS/images/cover.jpg.
const char *const COVER_ITEM = "<item id=\"c\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>";

}  // namespace

class TestMeta : public QObject {
    Q_OBJECT

private:
    QString path(const QString &rel) const { return QDir(dir_->path()).filePath(rel); }
    // Held by pointer so that init() can replace it. Assigning a new folder destroys the old
    // object, which deletes the earlier one from disk.
    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // Qt Test runs this before each test function and again for each data row. The checks that no
    // cover.jpg exists depend on starting with an empty folder.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void metadata_data()
    {
        QTest::addColumn<QString>("container");  // rootfiles element(s); empty: no container member
        QTest::addColumn<QString>("opfName");
        QTest::addColumn<QByteArray>("opf");
        QTest::addColumn<QStringList>("expected");

        // The %1 takes the path of the package document, and rows vary it to test how that path is
        // read.
        const QString root = QStringLiteral("<rootfiles><rootfile full-path=\"%1\" media-type=\"application/oebps-package+xml\"/></rootfiles>");
        const QString standard = root.arg(QStringLiteral("OEBPS/content.opf"));
        const QString opfName = QStringLiteral("OEBPS/content.opf");

        // The elements are given in nearly the reverse of the expected order, so the result cannot
        // simply follow the document. The contributor is left out.
        QTest::newRow("fixed key order, no contributor")
            << standard << opfName
            << opfText("<dc:rights>R</dc:rights><dc:language>ja</dc:language><dc:contributor>X</dc:contributor>"
                       "<dc:identifier id=\"id\">I</dc:identifier><dc:creator>C</dc:creator><dc:title>T</dc:title>")
            << QStringList({"title=T", "creator=C", "identifier=I", "language=ja", "rights=R"});
        // Repeated elements are joined with a comma in document order, under a single key.
        QTest::newRow("two creators") << standard << opfName
                                      << opfText("<dc:creator>A</dc:creator><dc:title>T</dc:title><dc:creator>B</dc:creator>")
                                      << QStringList({"title=T", "creator=A,B"});
        // An element without text still yields its key; the next row shows that a missing element
        // yields none.
        QTest::newRow("empty title") << standard << opfName << opfText("<dc:title></dc:title><dc:creator>A</dc:creator>")
                                     << QStringList({"title=", "creator=A"});
        QTest::newRow("no title") << standard << opfName << opfText("<dc:creator>A</dc:creator>") << QStringList({"creator=A"});
        // Only the text before the first child element is taken; "child" and "after" are dropped.
        QTest::newRow("text, child, text")
            << standard << opfName << opfText("<dc:title>Before<span xmlns=\"urn:x\">child</span>after</dc:title>")
            << QStringList({"title=Before"});
        // The value is not trimmed. Text, references and CDATA run together into one value: &#x4A;
        // is J, and <1> inside CDATA is text, not a tag.
        QTest::newRow("white-space and references kept")
            << standard << opfName << opfText("<dc:title>\n  Tom &amp; &#x4A;erry <![CDATA[<1>]]> \n</dc:title>")
            << QStringList({"title=\n  Tom & Jerry <1> \n"});
        // Elements are matched by namespace address and not by prefix: dc:creator is bound to 1.0
        // instead of 1.1 here, and the plain title belongs to the package's own namespace.
        QTest::newRow("other namespaces not matched")
            << standard << opfName
            << opfText("<title>plain</title><dc:creator xmlns:dc=\"http://purl.org/dc/elements/1.0/\">old</dc:creator>"
                       "<dc:subject>S</dc:subject>")
            << QStringList({"subject=S"});
        // The metadata element is empty and the date follows it, so the search has to cover the
        // whole document.
        QTest::newRow("elements outside metadata count")
            << standard << opfName
            << QByteArray("<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata/><dc:date xmlns:dc="
                          "\"http://purl.org/dc/elements/1.1/\">2020</dc:date></package>")
            << QStringList({"date=2020"});
        // The archive member has a forward slash, so the backslash must be converted before the
        // lookup.
        QTest::newRow("backslashes in full-path") << root.arg(QStringLiteral("OEBPS\\content.opf")) << opfName
                                                  << opfText("<dc:title>T</dc:title>") << QStringList({"title=T"});
        // Member names are compared with case, so this path finds nothing and the result is empty.
        QTest::newRow("full-path in other case") << root.arg(QStringLiteral("oebps/content.opf")) << opfName
                                                 << opfText("<dc:title>T</dc:title>") << QStringList();
        QTest::newRow("package at the root") << root.arg(QStringLiteral("content.opf")) << "content.opf"
                                             << opfText("<dc:title>T</dc:title>") << QStringList({"title=T"});
        // The second entry names other.opf, which is not in the archive; a title in the result
        // shows that the first one was used.
        QTest::newRow("first rootfile") << standard + root.arg(QStringLiteral("other.opf")) << opfName
                                        << opfText("<dc:title>T</dc:title>") << QStringList({"title=T"});
        QTest::newRow("empty full-path") << root.arg(QString()) << opfName << opfText("<dc:title>T</dc:title>")
                                         << QStringList();
        QTest::newRow("rootfile in another namespace")
            << "<rootfiles><rootfile xmlns=\"urn:x\" full-path=\"OEBPS/content.opf\"/></rootfiles>" << opfName
            << opfText("<dc:title>T</dc:title>") << QStringList();
        // The package is in the archive, but without a container naming it nothing is looked up.
        QTest::newRow("no container") << QString() << opfName << opfText("<dc:title>T</dc:title>") << QStringList();
        // The title comes before the error, yet the result is empty: a broken document gives no
        // partial metadata.
        QTest::newRow("package not well-formed") << standard << opfName << QByteArray("<package><dc:title>T</package>")
                                                 << QStringList();
        // An external entity must not read a local file; declared ones resolve.
        QTest::newRow("external entity")
            << standard << opfName
            << opfText("<dc:title>&xxe;</dc:title><dc:publisher>&pub;</dc:publisher>"
                       "<dc:description>&dtd;</dc:description>",
                       QString(),
                       "<!DOCTYPE package SYSTEM \"file://%SECRET_DTD%\" [\n"
                       "<!ENTITY xxe SYSTEM \"file://%SECRET%\">\n<!ENTITY pub \"Internal &amp; Press\">\n]>\n")
            << QStringList({"title=", "description=", "publisher=Internal & Press"});
    }

    void metadata()
    {
        QFETCH(QString, container);
        QFETCH(QString, opfName);
        QFETCH(QByteArray, opf);
        QFETCH(QStringList, expected);

        // The files really exist with known text, so a parser that loaded them would show "TOP
        // SECRET" or "FROM DTD" in the result instead of the empty values expected.
        QVERIFY(writeFile(path("secret.txt"), "TOP SECRET"));
        QVERIFY(writeFile(path("secret.dtd"), "<!ENTITY dtd \"FROM DTD\">"));
        // The folder's path is not known when the rows are built, so it is filled in here.
        // "%SECRET%" does not match within "%SECRET_DTD%", so the order of the two replacements
        // does not matter.
        opf.replace("%SECRET%", path("secret.txt").toUtf8());
        opf.replace("%SECRET_DTD%", path("secret.dtd").toUtf8());

        EpubBuilder book;
        book.add("mimetype", "application/epub+zip");
        // An empty string leaves the member out entirely, which differs from a container without
        // entries.
        if (!container.isEmpty())
            book.add("META-INF/container.xml", containerText(container));
        book.add(opfName, opf);
        QVERIFY(book.write(path("book.epub")));

        LogCapture log;
        const epub2pdf::MetaMap meta = epub2pdf::epubMeta(path("book.epub"), path("cover.jpg"));
        QCOMPARE(flatten(meta), expected);
        // No package in these rows names a cover, so no thumbnail may appear although a path for
        // one was given.
        QVERIFY(!QFile::exists(path("cover.jpg")));
        // The rows with a missing container or a broken package must give their empty result
        // without a log entry as well.
        QCOMPARE(log.records(), QStringList());
    }

    void notABook_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The first four bytes are the signature of a ZIP entry, so a check of the beginning alone
        // would accept this file.
        QTest::newRow("not a ZIP") << QByteArray("PK\x03\x04 this is not really a zip archive");
        QTest::newRow("empty file") << QByteArray();
    }

    void notABook()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(path("book.epub"), bytes));
        LogCapture log;
        QCOMPARE(epub2pdf::epubMeta(path("book.epub"), path("cover.jpg")), epub2pdf::MetaMap());
        QCOMPARE(epub2pdf::epubMeta(path("missing.epub"), path("cover.jpg")), epub2pdf::MetaMap());
        // A folder in place of a file: like the damaged and the missing book, it gives an empty
        // map, no thumbnail and no log entry.
        QCOMPARE(epub2pdf::epubMeta(dir_->path(), path("cover.jpg")), epub2pdf::MetaMap());
        QVERIFY(!QFile::exists(path("cover.jpg")));
        QCOMPARE(log.records(), QStringList());
    }

    // Thumbnails fit into 170 by 255 pixels with their proportions kept: the factor is the smaller
    // of 170/width and 255/height, and at most 1. For 340x510 both ratios are 0.5, giving 170x255.
    // For 340x340 the width decides, giving 170x170.
    void cover_data()
    {
        QTest::addColumn<QString>("opfName");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QSize>("expected");  // invalid: no thumbnail

        const QString opf = QStringLiteral("OEBPS/content.opf");
        const QString member = QStringLiteral("OEBPS/images/cover.jpg");
        const QByteArray cover = jpeg(340, 510);
        const QString meta = QLatin1String(COVER_META);
        const QString item = QLatin1String(COVER_ITEM);

        QTest::newRow("340x510") << opf << meta << item << member << cover << QSize(170, 255);
        QTest::newRow("340x340") << opf << meta << item << member << jpeg(340, 340) << QSize(170, 170);
        // The factor would be 1.7 here; small pictures are not enlarged.
        QTest::newRow("100x100 unchanged") << opf << meta << item << member << jpeg(100, 100) << QSize(100, 100);
        QTest::newRow("2400x3600") << opf << meta << item << member << jpeg(2400, 3600) << QSize(170, 255);
        // The factor is 0.17 and the height 10 * 0.17 = 1.7, which is rounded to 2 and not cut to
        // 1.
        QTest::newRow("wide") << opf << meta << item << member << jpeg(1000, 10) << QSize(170, 2);
        // The height comes to 0.085, which would round to 0; a side is kept at one pixel or more.
        QTest::newRow("one pixel high") << opf << meta << item << member << jpeg(2000, 1) << QSize(170, 1);
        // Here the height decides: 255/1000 = 0.255, so the width is 25.5, rounded up to 26.
        QTest::newRow("tall") << opf << meta << item << member << jpeg(100, 1000) << QSize(26, 255);
        QTest::newRow("grey JPEG gives RGB") << opf << meta << item << member
                                             << jpeg(340, 510, QImage::Format_Grayscale8) << QSize(170, 255);
        // The content decides how the picture is read, not the extension. 400x300 scales by 0.425
        // to a height of 127.5, rounded to 128.
        QTest::newRow("PNG named .jpg") << opf << meta << item << member
                                        << imageBytes(filled(400, 300, Qt::red), "PNG") << QSize(170, 128);
        QTest::newRow("properties cover-image")
            << opf << QString() << "<item id=\"x\" href=\"images/cover.jpg\" properties=\"cover-image\"/>" << member
            << cover << QSize(170, 255);
        // The attribute has to equal "cover-image" exactly; as one word among several it is not
        // recognised, so no thumbnail is made.
        QTest::newRow("properties svg cover-image")
            << opf << QString() << "<item id=\"x\" href=\"images/cover.jpg\" properties=\"svg cover-image\"/>" << member
            << cover << QSize();
        // A cover id that matches no item ends the search, even though another item has the
        // cover-image property. Only an empty id, as in the next row, falls back to it.
        QTest::newRow("cover id without item")
            << opf << "<meta name=\"cover\" content=\"nothing\"/>"
            << "<item id=\"x\" href=\"images/cover.jpg\" properties=\"cover-image\"/>" << member << cover << QSize();
        QTest::newRow("empty cover id falls back to properties")
            << opf << "<meta name=\"cover\" content=\"\"/>"
            << "<item id=\"x\" href=\"images/cover.jpg\" properties=\"cover-image\"/>" << member << cover << QSize(170, 255);
        // other.jpg is not in the archive, so a thumbnail can only come from the first of the two
        // items.
        QTest::newRow("first item with the id")
            << opf << meta << "<item id=\"c\" href=\"images/cover.jpg\"/><item id=\"c\" href=\"other.jpg\"/>" << member
            << cover << QSize(170, 255);
        QTest::newRow("package at the root") << "content.opf" << meta << "<item id=\"c\" href=\"cover.jpg\"/>"
                                             << "cover.jpg" << cover << QSize(170, 255);
        // Resolved against the package's folder: OEBPS/../images/cover.jpg becomes
        // images/cover.jpg.
        QTest::newRow("href with ..") << opf << meta << "<item id=\"c\" href=\"../images/cover.jpg\"/>"
                                      << "images/cover.jpg" << cover << QSize(170, 255);
        // The archive member is stored with a real space, so the escape has to be decoded before
        // the lookup.
        QTest::newRow("href with percent escapes") << opf << meta << "<item id=\"c\" href=\"images/my%20cover.jpg\"/>"
                                                   << "OEBPS/images/my cover.jpg" << cover << QSize(170, 255);
        QTest::newRow("href with backslash") << opf << meta << "<item id=\"c\" href=\"images\\cover.jpg\"/>" << member
                                             << cover << QSize(170, 255);
        // One ".." leads from OEBPS to the root and the second one above it. The member
        // images/cover.jpg does exist, so a lookup that merely dropped the extra ".." would
        // produce a thumbnail and fail this row.
        QTest::newRow("href leaving the archive") << opf << meta << "<item id=\"c\" href=\"../../images/cover.jpg\"/>"
                                                  << "images/cover.jpg" << cover << QSize();
        // The href leads to OEBPS/images/cover.jpg but the picture lies in OEBPS; it is not
        // searched for by file name.
        QTest::newRow("missing member") << opf << meta << item << "OEBPS/cover.jpg" << cover << QSize();
    }

    void cover()
    {
        QFETCH(QString, opfName);
        QFETCH(QString, metadata);
        QFETCH(QString, manifest);
        QFETCH(QString, member);
        QFETCH(QByteArray, picture);
        QFETCH(QSize, expected);

        EpubBuilder book;
        book.addContainer(opfName);
        book.add(opfName, opfText("<dc:title>T</dc:title><dc:creator>A</dc:creator>" + metadata, manifest));
        book.add(member, picture);
        QVERIFY(book.write(path("book.epub")));

        const QString thumb = path("cover.jpg");
        // The metadata is the same whether or not a cover is found, so a bad cover does not cost
        // the title.
        QCOMPARE(flatten(epub2pdf::epubMeta(path("book.epub"), thumb)), QStringList({"title=T", "creator=A"}));
        // An invalid size marks the rows without a thumbnail, where no file may be left behind.
        if (!expected.isValid()) {
            QVERIFY(!QFile::exists(thumb));
            return;
        }
        QImageReader reader(thumb);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
        // Holds for the grey source too, so a thumbnail has three colour components whatever the
        // picture had.
        QCOMPARE(jpegComponents(readAll(thumb)), 3);
    }

    void coverAlphaDropped()
    {
        // Transparent areas keep the colours stored beneath them.
        QImage image(340, 340, QImage::Format_ARGB32);
        // Fully transparent, yet with a colour stored. Premultiplying by the alpha value would
        // turn these pixels black, and blending them onto a page would show the page's colour.
        image.fill(qRgba(200, 30, 40, 0));
        for (int y = 0; y < 340; ++y)
            for (int x = 0; x < 170; ++x)
                image.setPixel(x, y, qRgba(20, 160, 60, 128));
        EpubBuilder book;
        book.addContainer();
        book.add("OEBPS/content.opf", opfText(QLatin1String(COVER_META), "<item id=\"c\" href=\"c.png\"/>"));
        book.add("OEBPS/c.png", imageBytes(image, "PNG"));
        QVERIFY(book.write(path("book.epub")));

        epub2pdf::epubMeta(path("book.epub"), path("cover.jpg"));
        QImage thumb(path("cover.jpg"));
        QCOMPARE(thumb.size(), QSize(170, 170));
        QVERIFY(!thumb.hasAlphaChannel());
        // At half size the two areas meet near x = 85. Both samples lie far from that edge, where
        // scaling and JPEG blocks mix the colours.
        const QColor right = thumb.pixelColor(150, 85);
        const QColor left = thumb.pixelColor(20, 85);
        // JPEG shifts colours slightly, so up to 9 steps in each channel are allowed; blending or
        // premultiplying would shift them far more.
        QVERIFY2(qAbs(right.red() - 200) < 10 && qAbs(right.green() - 30) < 10 && qAbs(right.blue() - 40) < 10,
                 qPrintable(right.name()));
        QVERIFY2(qAbs(left.red() - 20) < 10 && qAbs(left.green() - 160) < 10 && qAbs(left.blue() - 60) < 10,
                 qPrintable(left.name()));
    }

    void coverWebp()
    {
        // Asks for writing support and not only reading, because the test makes its own WebP
        // picture.
        if (!QImageWriter::supportedImageFormats().contains("webp"))
            QSKIP("No WebP image plugin installed");
        EpubBuilder book;
        book.addContainer();
        book.add("OEBPS/content.opf", opfText(QLatin1String(COVER_META), "<item id=\"c\" href=\"c.webp\"/>"));
        book.add("OEBPS/c.webp", imageBytes(filled(340, 510, Qt::blue), "WEBP", 90));
        QVERIFY(book.write(path("book.epub")));
        epub2pdf::epubMeta(path("book.epub"), path("cover.jpg"));
        QCOMPARE(QImageReader(path("cover.jpg")).size(), QSize(170, 255));
    }

    void coverNotAPicture()
    {
        EpubBuilder book;
        book.addContainer();
        book.add("OEBPS/content.opf",
                 opfText("<dc:title>T</dc:title><dc:creator>A</dc:creator><dc:language>en</dc:language>" +
                             QLatin1String(COVER_META),
                         QLatin1String(COVER_ITEM)));
        book.add("OEBPS/images/cover.jpg", "this is text, not a picture");
        QVERIFY(book.write(path("book.epub")));
        // An earlier thumbnail at the target path must survive, which requires that the new
        // picture is decoded before the file is opened for writing.
        QVERIFY(writeFile(path("cover.jpg"), "earlier thumbnail"));

        LogCapture log;
        const epub2pdf::MetaMap meta = epub2pdf::epubMeta(path("book.epub"), path("cover.jpg"));
        QCOMPARE(flatten(meta), QStringList({"title=T", "creator=A", "language=en"}));
        // Together with the next check: exactly one error and nothing beside it in the log.
        QCOMPARE(log.errors(QStringLiteral("Failed to resize image: ")).size(), 1);
        QCOMPARE(log.records().size(), 1);
        QCOMPARE(readAll(path("cover.jpg")), QByteArray("earlier thumbnail"));
    }

    void resizeUnwritable()
    {
        LogCapture log;
        // The parent folder does not exist, so the picture decodes but cannot be saved. This is
        // logged with the same message as a picture that cannot be decoded.
        resize_image(jpeg(50, 50), path("no/such/folder/cover.jpg"));
        QCOMPARE(log.errors(QStringLiteral("Failed to resize image: ")).size(), 1);
    }

    void metaCommand()
    {
        const QString program = program_file(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"));
        QVERIFY2(QFileInfo(program).isExecutable(), "vellumark-convert is not built");
        EpubBuilder book;
        book.addContainer();
        // The title holds a quote, a backslash and a line break, which JSON requires to be
        // escaped, and the elements stand in a different order from the expected output.
        book.add("OEBPS/content.opf",
                 opfText("<dc:language>ja</dc:language><dc:creator>A</dc:creator><dc:creator>B</dc:creator>"
                         "<dc:title>Say \"hi\"\\\n</dc:title>" + QLatin1String(COVER_META),
                         QLatin1String(COVER_ITEM)));
        book.add("OEBPS/images/cover.jpg", jpeg(340, 510));
        QVERIFY(book.write(path("book.epub")));

        QProcess run;
        run.start(program, {"--meta", path("book.epub"), path("thumb.jpg")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray out = run.readAllStandardOutput().trimmed();
        // Compares the raw bytes because parsing would hide the order of the keys: QJsonObject
        // sorts them by name. The trimming above takes off only the white space around the object.
        QCOMPARE(out, QByteArray("{\"title\":\"Say \\\"hi\\\"\\\\\\n\",\"creator\":\"A,B\",\"language\":\"ja\"}"));
        // Parsing the output as well proves that the escapes lead back to the original title, its
        // final line break included.
        QCOMPARE(QJsonDocument::fromJson(out).object().value("title").toString(), QString("Say \"hi\"\\\n"));
        QCOMPARE(QImageReader(path("thumb.jpg")).size(), QSize(170, 255));

        // The process object can be started again because the first run has finished. A missing
        // book counts as a book without metadata: exit code 0 and an empty object. The thumbnail
        // path is optional and is left out here.
        run.start(program, {"--meta", path("missing.epub")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.readAllStandardOutput().trimmed(), QByteArray("{}"));
    }
};

QTEST_MAIN(TestMeta)
#include "test_meta.moc"

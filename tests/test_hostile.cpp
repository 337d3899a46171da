// Hostile and damaged books: each ends with a clear failure text or a bounded
// result, and never leaves a new output, a partial output or a temporary
// folder behind.
#include "epubbuilder.h"
#include "pagelist_fixtures.h"

#include "engine/epub/unpack.h"
#include "engine/epub2pdf.h"
#include "engine/xmldoc.h"
#include "portable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

QByteArray jpg(int w, int h, int seed)
{
    return imageBytes(testImage(w, h, seed), "JPG", 80);
}

QByteArray png(int w, int h, int seed)
{
    return imageBytes(testImage(w, h, seed), "PNG");
}

QByteArray zipBytes(const EpubBuilder &b)
{
    return b.bytes();
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

void put16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

// Central-directory entry offsets of a small archive (no ZIP64), by name.
struct ZipLayout {
    qsizetype eocd = -1;
    QList<QPair<QString, qsizetype>> entries;
};

ZipLayout layoutOf(const QByteArray &zip)
{
    ZipLayout l;
    l.eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    qsizetype pos = le32(zip, l.eocd + 16);
    const int count = le16(zip, l.eocd + 10);
    for (int k = 0; k < count; ++k) {
        const int name_len = le16(zip, pos + 28);
        l.entries.append({QString::fromUtf8(zip.mid(pos + 46, name_len)), pos});
        pos += 46 + name_len + le16(zip, pos + 30) + le16(zip, pos + 32);
    }
    return l;
}

qsizetype entryOf(const ZipLayout &l, const QString &name)
{
    for (const auto &e : l.entries)
        if (e.first == name)
            return e.second;
    qFatal("no such member in the test archive");
}

// Declares another uncompressed size for a member, in its central entry and
// its local header.
QByteArray declareSize(QByteArray zip, const QString &name, quint32 size)
{
    const qsizetype cd = entryOf(layoutOf(zip), name);
    put32(zip, cd + 24, size);
    put32(zip, le32(zip, cd + 42) + 22, size);
    return zip;
}

// Gives a member another CRC-32, in its central entry and its local header.
QByteArray declareCrc(QByteArray zip, const QString &name, quint32 crc)
{
    const qsizetype cd = entryOf(layoutOf(zip), name);
    put32(zip, cd + 16, crc);
    put32(zip, le32(zip, cd + 42) + 14, crc);
    return zip;
}

// Declares another size, packed and unpacked, for a stored member, in its
// central entry and its local header.
QByteArray declareStoredSize(QByteArray zip, const QString &name, quint32 size)
{
    const qsizetype cd = entryOf(layoutOf(zip), name);
    const qsizetype local = le32(zip, cd + 42);
    for (const qsizetype at : {cd + 20, cd + 24, local + 18, local + 22})
        put32(zip, at, size);
    return zip;
}

// Overwrites the first bytes of a member's packed data.
QByteArray damagePacked(QByteArray zip, const QString &name, const QByteArray &bytes)
{
    const qsizetype local = le32(zip, entryOf(layoutOf(zip), name) + 42);
    const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    zip.replace(data, bytes.size(), bytes);
    return zip;
}

// Adds a second central entry, named `alias` (same length as `name`), that
// points at the data of `name`.
QByteArray aliasMember(QByteArray zip, const QString &name, const QString &alias)
{
    const ZipLayout l = layoutOf(zip);
    const qsizetype cd = entryOf(l, name);
    const qsizetype len = 46 + le16(zip, cd + 28) + le16(zip, cd + 30) + le16(zip, cd + 32);
    QByteArray entry = zip.mid(cd, len);
    const QByteArray alias_bytes = alias.toUtf8();
    Q_ASSERT(alias_bytes.size() == le16(zip, cd + 28));
    entry.replace(46, alias_bytes.size(), alias_bytes);
    zip.insert(l.eocd, entry);
    const qsizetype eocd = l.eocd + len;
    put16(zip, eocd + 8, quint16(le16(zip, eocd + 8) + 1));
    put16(zip, eocd + 10, quint16(le16(zip, eocd + 10) + 1));
    put32(zip, eocd + 12, quint32(le32(zip, eocd + 12) + len));
    return zip;
}

// A page file whose page tree points at an object the file does not hold:
// qpdf's repair reads the page as null.
QByteArray pdfWithMissingPage()
{
    QByteArray pdf = makePdf({QSize(100, 100)}, "missing");
    const QRegularExpression kids(QStringLiteral("/Kids \\[\\s*(\\d+) 0 R"));
    const QRegularExpressionMatch m = kids.match(QString::fromLatin1(pdf));
    Q_ASSERT(m.hasMatch());
    pdf.replace(m.capturedStart(1), m.capturedLength(1), "999");
    return pdf;
}

// A one-page PDF, with a correct cross-reference table, whose page content
// is `content`.
QByteArray rawPdf(const QByteArray &content)
{
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 120 200 ] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A book of page files: xhtml/pN.xhtml shows ../pdf/pN.pdf, listed in the
// navigation document in `order` (page numbers).
EpubBuilder pageFileBook(const QList<int> &order, const QList<int> &pdfs)
{
    EpubBuilder b;
    b.addContainer();
    QStringList hrefs;
    for (int n : order)
        hrefs << QStringLiteral("xhtml/p%1.xhtml").arg(n);
    for (int n : pdfs) {
        b.add(QStringLiteral("OEBPS/xhtml/p%1.xhtml").arg(n), imgPage(QStringLiteral("../pdf/p%1.pdf").arg(n)));
        b.add(QStringLiteral("OEBPS/pdf/p%1.pdf").arg(n), makePdf({QSize(100 + n, 200)}, QString::number(n)));
    }
    b.add("OEBPS/content.opf", makeOpf(hrefs, "Pages", "Author"));
    b.add("OEBPS/nav.xhtml", navDocument(pageListNav(hrefs)));
    return b;
}

EpubBuilder pictureBook(const QString &opf_title = QStringLiteral("Pictures"))
{
    EpubBuilder b;
    b.addContainer();
    b.add("OEBPS/a.jpg", jpg(30, 40, 1)).add("OEBPS/b.jpg", jpg(31, 40, 2));
    b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, opf_title, "Author"));
    return b;
}

// The picture book above with the pages xhtml/s1.xhtml and s2.xhtml in its
// spine, showing its two pictures, and a navigation document holding the
// toc nav `nav` and/or the NCX `ncx` (each left out when empty).
EpubBuilder tocBook(const QString &nav, const QByteArray &ncx = QByteArray())
{
    EpubBuilder b = pictureBook();
    PackageDescription package;
    package.item("a.jpg").item("b.jpg");
    package.title = "Contents";
    for (const char *picture : {"a.jpg", "b.jpg"}) {
        const QString name = QStringLiteral("xhtml/s%1.xhtml").arg(package.spine.size() + 1);
        b.add("OEBPS/" + name, imgPage(QStringLiteral("../%1").arg(picture)));
        package.page(name);
    }
    if (!nav.isEmpty()) {
        b.add("OEBPS/toc.xhtml", navDocument(nav));
        package.item("toc.xhtml", "nav");
    }
    if (!ncx.isEmpty()) {
        b.add("OEBPS/toc.ncx", ncx);
        package.item("toc.ncx");
    }
    b.add("OEBPS/content.opf", makePackage(package));
    return b;
}

QStringList entriesBelow(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString tmp_;
    QString out_dir_;

    QString path(const QString &name) const { return work_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        tmp_ = path("tmp");
        out_dir_ = path("out");
        QVERIFY(QDir().mkpath(tmp_) && QDir().mkpath(out_dir_));
        set_temp_area(tmp_);
    }

    void hostileBooks_data()
    {
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<QString>("failure");  // empty: the book converts
        QTest::addColumn<int>("pages");        // pages of the output when it converts (0: none)

        {
            // One long line of background pictures without a closing ");":
            // the search runs once, in linear time, and finds none.
            EpubBuilder b = pageFileBook({1, 2, 3}, {2, 3});
            b.add("OEBPS/xhtml/p1.xhtml",
                  xhtmlPage(QStringLiteral("<div style=\"") + QString("background-image: url(").repeated(40000) +
                            QStringLiteral("\"></div>")));
            QTest::newRow("background search, long line") << zipBytes(b) << QString() << 2;
        }
        {
            // 10,000 page-list entries on one page: read once.
            QStringList hrefs;
            for (int i = 0; i < 10000; ++i)
                hrefs << QStringLiteral("xhtml/p1.xhtml#f%1").arg(i);
            hrefs << "xhtml/p2.xhtml";
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/nav.xhtml", navDocument(pageListNav(hrefs)));
            QTest::newRow("one page listed 10,000 times") << zipBytes(b) << QString() << 2;
        }
        {
            // 100 KB of entity text used 5,000 times in the title.
            const QByteArray opf = "<?xml version=\"1.0\"?>\n<!DOCTYPE package [<!ENTITY big \"" + QByteArray(100000, 'x') +
                                   "\">]>\n<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
                                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                                   QByteArray("&big;").repeated(5000) +
                                   "</dc:title></metadata><manifest><item href=\"a.jpg\"/><item href=\"b.jpg\"/>"
                                   "</manifest></package>";
            EpubBuilder b = pictureBook();
            b.add("OEBPS/content.opf", opf);
            QTest::newRow("entity amplification") << zipBytes(b) << QString() << 2;
        }
        {
            // The same in an attribute, which libxml2 keeps unexpanded: the
            // point's page path is cut at the bound and names no file.
            const QByteArray ncx = "<?xml version=\"1.0\"?>\n<!DOCTYPE ncx [<!ENTITY big \"" + QByteArray(100000, 'x') +
                                   "\">]>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint>"
                                   "<content src=\"" + QByteArray("&big;").repeated(5000) +
                                   "\"/></navPoint></navMap></ncx>";
            EpubBuilder b = pageFileBook({}, {});
            b.add("OEBPS/toc.ncx", ncx);
            QTest::newRow("entity amplification in an attribute") << zipBytes(b) << QString() << 0;
        }
        {
            QString lis;
            for (int i = 0; i < 100000; ++i)
                lis += QStringLiteral("<li><a href=\"xhtml/s%1.xhtml\">Chapter %2</a></li>").arg(i % 2 + 1).arg(i);
            QTest::newRow("table of contents of 100,000 entries")
                << zipBytes(tocBook("<nav epub:type=\"toc\"><ol>" + lis + "</ol></nav>")) << QString() << 2;
        }
        {
            const QString open = "<ol><li><a href=\"xhtml/s1.xhtml\">x</a>";
            QTest::newRow("table of contents 10,000 levels deep")
                << zipBytes(tocBook("<nav epub:type=\"toc\">" + open.repeated(10000) +
                                    QString("</li></ol>").repeated(10000) + "</nav>"))
                << QString() << 2;
            const QByteArray point = "<navPoint><navLabel><text>x</text></navLabel><content src=\"xhtml/s1.xhtml\"/>";
            QTest::newRow("NCX 10,000 levels deep")
                << zipBytes(tocBook(QString(), ncxDocument(QString(point.repeated(10000)) +
                                                           QString("</navPoint>").repeated(10000))))
                << QString() << 2;
        }
        {
            // 10,000 labels of a 100 KB entity used ten times each.
            const QByteArray ncx = "<?xml version=\"1.0\"?>\n<!DOCTYPE ncx [<!ENTITY big \"" + QByteArray(100000, 'x') +
                                   "\">]>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
                                   QByteArray("<navPoint><navLabel><text>" + QByteArray("&big;").repeated(10) +
                                              "</text></navLabel><content src=\"xhtml/s2.xhtml\"/></navPoint>")
                                       .repeated(10000) +
                                   "</navMap></ncx>";
            QTest::newRow("NCX labels of entities") << zipBytes(tocBook(QString(), ncx)) << QString() << 2;
        }
        {
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", pdfWithMissingPage());
            QTest::newRow("page file with a missing page object") << zipBytes(b) << "damaged document" << 0;
        }
        {
            // A page whose content stream is cut off in a token: qpdf reads
            // the file, but a copy of the page would not pass its check.
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", rawPdf("0 0 1 rg 0 0 10 10 re f (cut off"));
            QTest::newRow("page file with unreadable content") << zipBytes(b) << "damaged document (page 1:" << 0;
        }
        {
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", rawPdf("0 0 1 rg 0 0 10 10 re f"));
            QTest::newRow("sound hand-written page file") << zipBytes(b) << QString() << 2;
        }
        {
            // The JPEG group is fine, the PNG group that replaces it is not.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/c.png", png(20, 20, 3)).add("OEBPS/d.png", "\x89PNG\r\n\x1a\n damaged");
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg", "c.png", "d.png"}, "Groups", "Author"));
            QTest::newRow("later group fails") << zipBytes(b) << "d.png" << 0;
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/big.css", QByteArray(64 * 1024, 'a'));
            QTest::newRow("member data past its declared size")
                << declareSize(zipBytes(b), "OEBPS/big.css", 1024) << "more data than its declared 1024 bytes" << 0;
        }
        {
            // Large members stream through another reader than small ones.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/big.css", QByteArray(9 << 20, 'a'));
            QTest::newRow("large member data past its declared size")
                << declareSize(zipBytes(b), "OEBPS/big.css", 17u << 19) << "more data than its declared 8912896 bytes"
                << 0;
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/style.css", QByteArray("body { margin: 0 }\n").repeated(100));
            QTest::newRow("member failing its CRC check")
                << declareCrc(zipBytes(b), "OEBPS/style.css", 0x12345678) << "OEBPS/style.css fails its CRC check" << 0;
            // Block type 3 does not exist.
            QTest::newRow("member with invalid packed data")
                << damagePacked(zipBytes(b), "OEBPS/style.css", QByteArray("\x07\xff\xff\xff", 4))
                << "packed data of member OEBPS/style.css is invalid" << 0;
        }
        {
            // Pictures are read from the archive while the PDF is written:
            // the same checks hold there.
            const QByteArray zip = zipBytes(pictureBook());
            QTest::newRow("picture failing its CRC check")
                << declareCrc(zip, "OEBPS/b.jpg", 0x12345678) << "OEBPS/b.jpg fails its CRC check" << 0;
            QTest::newRow("picture data past its declared size")
                << declareSize(zip, "OEBPS/b.jpg", 100) << "OEBPS/b.jpg holds more data than its declared 100 bytes"
                << 0;
        }
        {
            // Stored members are read straight from the file at their
            // offset: the same checks hold there.
            EpubBuilder b = pictureBook();
            b.setStored(true);
            b.add("OEBPS/style.css", QByteArray("body { margin: 0 }\n").repeated(100));
            const QByteArray zip = zipBytes(b);
            QTest::newRow("stored member failing its CRC check")
                << declareCrc(zip, "OEBPS/style.css", 0x12345678) << "OEBPS/style.css fails its CRC check" << 0;
            QTest::newRow("stored picture failing its CRC check")
                << declareCrc(zip, "OEBPS/b.jpg", 0x12345678) << "OEBPS/b.jpg fails its CRC check" << 0;
            // The last member's data declared to run on past the end of the
            // file, in libzip's words.
            QTest::newRow("stored member running past the end of the archive")
                << declareStoredSize(zip, "OEBPS/style.css", 50000) << "Premature end of file" << 0;
        }
        {
            EpubBuilder b = pictureBook();
            b.setStored(true);
            b.add("OEBPS/z.jpg", jpg(32, 40, 3));
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg", "z.jpg"}, "Pictures", "Author"));
            QTest::newRow("stored picture running past the end of the archive")
                << declareStoredSize(zipBytes(b), "OEBPS/z.jpg", 50000) << "Premature end of file" << 0;
        }
        {
            QTest::newRow("overlapping members")
                << aliasMember(zipBytes(pictureBook()), "OEBPS/a.jpg", "OEBPS/z.jpg") << "overlaps the data" << 0;
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/x.css", QByteArray(1000, 'a')).add("OEBPS/y.css", QByteArray(1000, 'b'));
            QByteArray zip = declareSize(zipBytes(b), "OEBPS/x.css", 60u << 20);
            zip = declareSize(zip, "OEBPS/y.css", 60u << 20);
            QTest::newRow("declared sizes past the limit") << zip << "declare more than" << 0;
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/bomb.css", QByteArray(4096, 'a'));
            QTest::newRow("packed tighter than 200 to 1")
                << declareSize(zipBytes(b), "OEBPS/bomb.css", 100u << 20) << "more than 200 to 1" << 0;
        }
        {
            EpubBuilder b;
            b.add("OEBPS", "a file");
            b.add("OEBPS/a.jpg", jpg(10, 10, 1));
            // The system's reason (on Windows the folder's creation is refused).
#if defined(Q_OS_WIN)
            const QString reason = QStringLiteral("OEBPS: ") + access_denied_text();
#else
            const QString reason = QStringLiteral("OEBPS: Is a directory");
#endif
            QTest::newRow("folder in the way of a file") << zipBytes(b) << reason << 0;
        }
        {
            // Where names ignore case (Windows, macOS) one picture would
            // replace the other: damaged on every system.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/A.jpg", jpg(32, 40, 3));
            QTest::newRow("members differing only in case")
                << zipBytes(b) << "members OEBPS/a.jpg and OEBPS/A.jpg differ only in case" << 0;
        }
        {
            // The same name composed and decomposed: one file on macOS.
            EpubBuilder b = pictureBook();
            b.add(QString::fromUtf8("OEBPS/\xe3\x81\x8c.jpg"), jpg(32, 40, 3));
            b.add(QString::fromUtf8("OEBPS/\xe3\x81\x8b\xe3\x82\x99.jpg"), jpg(33, 40, 4));
            QTest::newRow("members differing only in Unicode normalisation") << zipBytes(b) << "differ only in case" << 0;
        }
        {
            // Folders that differ only in case merge there, but their
            // files stay apart: a sound book.
            EpubBuilder b;
            b.addContainer();
            b.add("OEBPS/Img/a.jpg", jpg(30, 40, 1)).add("OEBPS/img/b.jpg", jpg(31, 40, 2));
            b.add("OEBPS/content.opf", makeOpf({"Img/a.jpg", "img/b.jpg"}, "Folders", "Author"));
            QTest::newRow("folders differing only in case") << zipBytes(b) << QString() << 2;
        }
        {
            EpubBuilder b = pageFileBook({1, 9}, {1});
            QTest::newRow("missing page") << zipBytes(b) << "p9.xhtml: no such file" << 0;
        }
    }

    void hostileBooks()
    {
        QFETCH(QByteArray, book);
        QFETCH(QString, failure);
        QFETCH(int, pages);
        const QString in = path("hostile.epub");
        QVERIFY(writeFile(in, book));
        // The empty file that the callers make for the engine to fill.
        const QString out = QDir(out_dir_).filePath("book.pdf");
        QVERIFY(writeFile(out, QByteArray()));

        QString text;
        try {
            epub2pdf::convert(in, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        // Nothing left behind, whatever happened: no temporary folder, and
        // never a partial PDF (a failure while the PDF is written removes
        // the file).
        QCOMPARE(entriesBelow(tmp_), QStringList());
        if (!failure.isEmpty()) {
            QVERIFY2(text.contains(failure), qPrintable(text));
            QVERIFY2(text.contains(in) || text.contains(tmp_), qPrintable(text));  // names the file
            QVERIFY(!QFileInfo::exists(out) || QFileInfo(out).size() == 0);
            QVERIFY(entriesBelow(out_dir_).size() <= 1);
            QFile::remove(out);
            return;
        }
        QCOMPARE(entriesBelow(out_dir_), QStringList{"book.pdf"});
        QVERIFY2(text.isEmpty(), qPrintable(text.left(300)));
        if (pages == 0) {  // no output: the file stays empty
            QCOMPARE(QFileInfo(out).size(), 0);
            return;
        }
        QCOMPARE(pdfPageWidths(out).size(), pages);
        const PdfReadback r = readPdf(out);
        QVERIFY(r.title.size() <= epub2pdf::engine::MAX_TEXT);
        const QString qpdf = QStandardPaths::findExecutable("qpdf");
        if (!qpdf.isEmpty()) {
            QProcess p;
            p.start(qpdf, {"--check", out});
            QVERIFY(p.waitForFinished(60000));
            const QString report = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
            QCOMPARE(p.exitCode(), 0);
            QVERIFY2(!report.contains("WARNING"), qPrintable(report));
        }
    }

    void metadataTextIsBounded()
    {
        const QByteArray opf = "<?xml version=\"1.0\"?>\n<!DOCTYPE package [<!ENTITY big \"" + QByteArray(100000, 'x') +
                               "\">]>\n<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                               QByteArray("&big;").repeated(5000) + "</dc:title></metadata></package>";
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/content.opf", opf);
        QVERIFY(b.write(path("entities.epub")));
        const epub2pdf::MetaMap meta = epub2pdf::epubMeta(path("entities.epub"), QString());
        QVERIFY(!meta.isEmpty());
        QCOMPARE(meta.first().first, QStringLiteral("title"));
        QCOMPARE(meta.first().second.size(), epub2pdf::engine::MAX_TEXT);
    }

    void fullDiskWhileUnpacking()
    {
        // A write that fails as on a full disk: the member's file is a link
        // to /dev/full.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full");
        EpubBuilder b = pictureBook();
        QVERIFY(b.write(path("full.epub")));
        QTemporaryDir into;
        QVERIFY(QDir().mkpath(into.filePath("OEBPS")));
        QVERIFY(QFile::link("/dev/full", into.filePath("OEBPS/a.jpg")));
        try {
            epub2pdf::engine::unpack_epub(path("full.epub"), into.path());
            QFAIL("unpacking succeeded");
        } catch (const std::exception &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.contains("OEBPS/a.jpg") && text.contains("No space left on device"), qPrintable(text));
        }
    }
};

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"

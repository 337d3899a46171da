// Hostile and damaged books: each ends with a clear failure text or a bounded
// result, and never leaves a new output, a partial output or a temporary
// folder behind.
#include "epubbuilder.h"
#include "largebook.h"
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

// META-INF/encryption.xml naming each member (its URI) with its method.
QByteArray encryptionXml(const QList<QPair<QString, QString>> &members)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                     "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">";
    for (const auto &[uri, method] : members)
        xml += "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"" + method.toUtf8() +
               "\"/><enc:CipherData><enc:CipherReference URI=\"" + uri.toUtf8() +
               "\"/></enc:CipherData></enc:EncryptedData>";
    return xml + "</encryption>";
}

const QString AES = QStringLiteral("http://www.w3.org/2001/04/xmlenc#aes128-cbc");

// Bytes that stand for an encrypted member.
QByteArray ciphered(int seed)
{
    QByteArray bytes(4096, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (char &c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return bytes;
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
        QTest::addColumn<QString>("member");   // the member at fault that a failure names (empty: none)

        {
            // One long line of background pictures without a closing ");":
            // the search runs once, in linear time, and finds none.
            EpubBuilder b = pageFileBook({1, 2, 3}, {2, 3});
            b.add("OEBPS/xhtml/p1.xhtml",
                  xhtmlPage(QStringLiteral("<div style=\"") + QString("background-image: url(").repeated(40000) +
                            QStringLiteral("\"></div>")));
            QTest::newRow("background search, long line") << zipBytes(b) << QString() << 2 << QString();
        }
        {
            // 10,000 page-list entries on one page: read once.
            QStringList hrefs;
            for (int i = 0; i < 10000; ++i)
                hrefs << QStringLiteral("xhtml/p1.xhtml#f%1").arg(i);
            hrefs << "xhtml/p2.xhtml";
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/nav.xhtml", navDocument(pageListNav(hrefs)));
            QTest::newRow("one page listed 10,000 times") << zipBytes(b) << QString() << 2 << QString();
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
            QTest::newRow("entity amplification") << zipBytes(b) << QString() << 2 << QString();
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
            QTest::newRow("entity amplification in an attribute") << zipBytes(b) << QString() << 0 << QString();
        }
        {
            QString lis;
            for (int i = 0; i < 100000; ++i)
                lis += QStringLiteral("<li><a href=\"xhtml/s%1.xhtml\">Chapter %2</a></li>").arg(i % 2 + 1).arg(i);
            QTest::newRow("table of contents of 100,000 entries")
                << zipBytes(tocBook("<nav epub:type=\"toc\"><ol>" + lis + "</ol></nav>")) << QString() << 2 << QString();
        }
        {
            const QString open = "<ol><li><a href=\"xhtml/s1.xhtml\">x</a>";
            QTest::newRow("table of contents 10,000 levels deep")
                << zipBytes(tocBook("<nav epub:type=\"toc\">" + open.repeated(10000) +
                                    QString("</li></ol>").repeated(10000) + "</nav>"))
                << QString() << 2 << QString();
            const QByteArray point = "<navPoint><navLabel><text>x</text></navLabel><content src=\"xhtml/s1.xhtml\"/>";
            QTest::newRow("NCX 10,000 levels deep")
                << zipBytes(tocBook(QString(), ncxDocument(QString(point.repeated(10000)) +
                                                           QString("</navPoint>").repeated(10000))))
                << QString() << 2 << QString();
        }
        {
            // 10,000 labels of a 100 KB entity used ten times each.
            const QByteArray ncx = "<?xml version=\"1.0\"?>\n<!DOCTYPE ncx [<!ENTITY big \"" + QByteArray(100000, 'x') +
                                   "\">]>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
                                   QByteArray("<navPoint><navLabel><text>" + QByteArray("&big;").repeated(10) +
                                              "</text></navLabel><content src=\"xhtml/s2.xhtml\"/></navPoint>")
                                       .repeated(10000) +
                                   "</navMap></ncx>";
            QTest::newRow("NCX labels of entities") << zipBytes(tocBook(QString(), ncx)) << QString() << 2 << QString();
        }
        {
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", pdfWithMissingPage());
            QTest::newRow("page file with a missing page object") << zipBytes(b) << "Damaged page file: page 1 is not a page" << 0 << "OEBPS/pdf/p2.pdf";
        }
        {
            // A page whose content stream is cut off in a token: qpdf reads
            // the file, but a copy of the page would not pass its check.
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", rawPdf("0 0 1 rg 0 0 10 10 re f (cut off"));
            QTest::newRow("page file with unreadable content") << zipBytes(b) << "Damaged page file: page 1: " << 0 << "OEBPS/pdf/p2.pdf";
        }
        {
            EpubBuilder b = pageFileBook({1, 2}, {1, 2});
            b.add("OEBPS/pdf/p2.pdf", rawPdf("0 0 1 rg 0 0 10 10 re f"));
            QTest::newRow("sound hand-written page file") << zipBytes(b) << QString() << 2 << QString();
        }
        {
            // The JPEG group is fine, the PNG group that replaces it is not.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/c.png", png(20, 20, 3)).add("OEBPS/d.png", "\x89PNG\r\n\x1a\n damaged");
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg", "c.png", "d.png"}, "Groups", "Author"));
            QTest::newRow("later group fails") << zipBytes(b) << "Cannot decode the picture: " << 0 << "OEBPS/d.png";
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/big.css", QByteArray(64 * 1024, 'a'));
            QTest::newRow("member data past its declared size")
                << declareSize(zipBytes(b), "OEBPS/big.css", 1024) << "more data than its declared 1024 bytes" << 0 << "OEBPS/big.css";
        }
        {
            // Large members stream through another reader than small ones.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/big.css", QByteArray(9 << 20, 'a'));
            QTest::newRow("large member data past its declared size")
                << declareSize(zipBytes(b), "OEBPS/big.css", 17u << 19) << "more data than its declared 8912896 bytes"
                << 0 << "OEBPS/big.css";
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/style.css", QByteArray("body { margin: 0 }\n").repeated(100));
            QTest::newRow("member failing its CRC check")
                << declareCrc(zipBytes(b), "OEBPS/style.css", 0x12345678) << "Damaged archive: fails its CRC check" << 0 << "OEBPS/style.css";
            // Block type 3 does not exist.
            QTest::newRow("member with invalid packed data")
                << damagePacked(zipBytes(b), "OEBPS/style.css", QByteArray("\x07\xff\xff\xff", 4))
                << "Damaged archive: its packed data is invalid" << 0 << "OEBPS/style.css";
        }
        {
            // Pictures are read from the archive while the PDF is written:
            // the same checks hold there.
            const QByteArray zip = zipBytes(pictureBook());
            QTest::newRow("picture failing its CRC check")
                << declareCrc(zip, "OEBPS/b.jpg", 0x12345678) << "Damaged archive: fails its CRC check" << 0 << "OEBPS/b.jpg";
            QTest::newRow("picture data past its declared size")
                << declareSize(zip, "OEBPS/b.jpg", 100) << "Damaged archive: holds more data than its declared 100 bytes" << 0 << "OEBPS/b.jpg";
        }
        {
            // Stored members are read straight from the file at their
            // offset: the same checks hold there.
            EpubBuilder b = pictureBook();
            b.setStored(true);
            b.add("OEBPS/style.css", QByteArray("body { margin: 0 }\n").repeated(100));
            const QByteArray zip = zipBytes(b);
            QTest::newRow("stored member failing its CRC check")
                << declareCrc(zip, "OEBPS/style.css", 0x12345678) << "Damaged archive: fails its CRC check" << 0 << "OEBPS/style.css";
            QTest::newRow("stored picture failing its CRC check")
                << declareCrc(zip, "OEBPS/b.jpg", 0x12345678) << "Damaged archive: fails its CRC check" << 0 << "OEBPS/b.jpg";
            // The last member's data declared to run on past the end of the
            // file, in libzip's words.
            QTest::newRow("stored member running past the end of the archive")
                << declareStoredSize(zip, "OEBPS/style.css", 50000) << "Premature end of file" << 0 << "OEBPS/style.css";
        }
        {
            // A stored picture larger than its header, whose header is read
            // straight from the file while the book is unpacked.
            EpubBuilder b = pictureBook();
            b.setStored(true);
            const QByteArray large = jpg(800, 1200, 4);
            QVERIFY(large.size() > 8 * 1024);
            b.add("OEBPS/z.jpg", large);
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg", "z.jpg"}, "Pictures", "Author"));
            const QByteArray zip = zipBytes(b);
            QTest::newRow("large stored picture") << zip << QString() << 3 << QString();
            QTest::newRow("large stored picture failing its CRC check")
                << declareCrc(zip, "OEBPS/z.jpg", 0x12345678) << "Damaged archive: fails its CRC check" << 0 << "OEBPS/z.jpg";
            QTest::newRow("large stored picture running past the end of the archive")
                << declareStoredSize(zip, "OEBPS/z.jpg", large.size() + 50000) << "Premature end of file" << 0 << "OEBPS/z.jpg";
        }
        {
            EpubBuilder b = pictureBook();
            b.setStored(true);
            b.add("OEBPS/z.jpg", jpg(32, 40, 3));
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg", "z.jpg"}, "Pictures", "Author"));
            QTest::newRow("stored picture running past the end of the archive")
                << declareStoredSize(zipBytes(b), "OEBPS/z.jpg", 50000) << "Premature end of file" << 0 << "OEBPS/z.jpg";
        }
        {
            QTest::newRow("overlapping members")
                << aliasMember(zipBytes(pictureBook()), "OEBPS/a.jpg", "OEBPS/z.jpg") << "overlaps the data" << 0 << "OEBPS/z.jpg";
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/x.css", QByteArray(1000, 'a')).add("OEBPS/y.css", QByteArray(1000, 'b'));
            QByteArray zip = declareSize(zipBytes(b), "OEBPS/x.css", 60u << 20);
            zip = declareSize(zip, "OEBPS/y.css", 60u << 20);
            QTest::newRow("declared sizes past the limit") << zip << "declare more than" << 0 << QString();
        }
        {
            EpubBuilder b = pictureBook();
            b.add("OEBPS/bomb.css", QByteArray(4096, 'a'));
            QTest::newRow("packed tighter than 200 to 1")
                << declareSize(zipBytes(b), "OEBPS/bomb.css", 100u << 20) << "more than 200 to 1" << 0 << "OEBPS/bomb.css";
        }
        {
            EpubBuilder b;
            b.add("OEBPS", "a file");
            b.add("OEBPS/a.jpg", jpg(10, 10, 1));
            // The system's reason (on Windows the folder's creation is refused).
#if defined(Q_OS_WIN)
            const QString reason = QStringLiteral("Cannot unpack: cannot create its file: ") + access_denied_text();
#else
            const QString reason = QStringLiteral("Cannot unpack: cannot create its file: Is a directory");
#endif
            QTest::newRow("folder in the way of a file") << zipBytes(b) << reason << 0 << "OEBPS";
        }
        {
            // Where names ignore case (Windows, macOS) one picture would
            // replace the other: damaged on every system.
            EpubBuilder b = pictureBook();
            b.add("OEBPS/A.jpg", jpg(32, 40, 3));
            QTest::newRow("members differing only in case")
                << zipBytes(b) << "members OEBPS/a.jpg and OEBPS/A.jpg differ only in case" << 0 << QString();
        }
        {
            // The same name composed and decomposed: one file on macOS.
            EpubBuilder b = pictureBook();
            b.add(QString::fromUtf8("OEBPS/\xe3\x81\x8c.jpg"), jpg(32, 40, 3));
            b.add(QString::fromUtf8("OEBPS/\xe3\x81\x8b\xe3\x82\x99.jpg"), jpg(33, 40, 4));
            QTest::newRow("members differing only in Unicode normalisation") << zipBytes(b) << "differ only in case" << 0 << QString();
        }
        {
            // Folders that differ only in case merge there, but their
            // files stay apart: a sound book.
            EpubBuilder b;
            b.addContainer();
            b.add("OEBPS/Img/a.jpg", jpg(30, 40, 1)).add("OEBPS/img/b.jpg", jpg(31, 40, 2));
            b.add("OEBPS/content.opf", makeOpf({"Img/a.jpg", "img/b.jpg"}, "Folders", "Author"));
            QTest::newRow("folders differing only in case") << zipBytes(b) << QString() << 2 << QString();
        }
        {
            // Encrypted (DRM): the members the conversion reads say so, not
            // what their bytes look like.
            EpubBuilder pictures = pictureBook();
            pictures.add("OEBPS/a.jpg", ciphered(1)).add("OEBPS/b.jpg", ciphered(2));
            pictures.add("META-INF/encryption.xml", encryptionXml({{"OEBPS/a.jpg", AES}, {"OEBPS/b.jpg", AES}}));
            QTest::newRow("encrypted pictures") << zipBytes(pictures)
                                                << "The book is encrypted (DRM) and cannot be converted" << 0
                                                << "OEBPS/a.jpg";
            EpubBuilder nav = pageFileBook({1, 2}, {1, 2});
            nav.add("OEBPS/nav.xhtml", ciphered(3)).add("OEBPS/xhtml/p1.xhtml", ciphered(4));
            nav.add("OEBPS/xhtml/p2.xhtml", ciphered(5));
            nav.add("META-INF/encryption.xml", encryptionXml({{"OEBPS/nav.xhtml", AES},
                                                              {"OEBPS/xhtml/p1.xhtml", AES},
                                                              {"OEBPS/xhtml/p2.xhtml", AES}}));
            QTest::newRow("encrypted navigation document") << zipBytes(nav)
                                                           << "The book is encrypted (DRM) and cannot be converted"
                                                           << 0 << "OEBPS/nav.xhtml";
            EpubBuilder pages = pageFileBook({1, 2}, {1, 2});
            pages.add("OEBPS/pdf/p1.pdf", ciphered(6)).add("OEBPS/pdf/p2.pdf", ciphered(7));
            // Percent-encoded, as URIs are.
            pages.add("META-INF/encryption.xml",
                      encryptionXml({{"OEBPS/pdf/p%31.pdf", AES}, {"OEBPS/pdf/p2.pdf", AES}}));
            QTest::newRow("encrypted page files") << zipBytes(pages)
                                                  << "The book is encrypted (DRM) and cannot be converted" << 0
                                                  << "OEBPS/pdf/p1.pdf";
            // Fonts obfuscated by either method are no DRM, and a member
            // the conversion does not read may be encrypted.
            EpubBuilder fonts = pictureBook();
            fonts.add("OEBPS/fonts/a.otf", ciphered(8)).add("OEBPS/fonts/b.ttf", ciphered(9));
            fonts.add("OEBPS/style.css", ciphered(10));
            fonts.add("META-INF/encryption.xml",
                      encryptionXml({{"OEBPS/fonts/a.otf", "http://www.idpf.org/2008/embedding"},
                                     {"OEBPS/fonts/b.ttf", "http://ns.adobe.com/pdf/enc#RC"},
                                     {"OEBPS/style.css", AES}}));
            QTest::newRow("obfuscated fonts, encrypted style sheet") << zipBytes(fonts) << QString() << 2 << QString();
            // Pages that can be read convert, whatever else is encrypted.
            EpubBuilder toc = tocBook("<nav epub:type=\"toc\"><ol><li><a href=\"xhtml/s1.xhtml\">1</a></li></ol></nav>");
            toc.add("OEBPS/toc.xhtml", ciphered(11));
            toc.add("META-INF/encryption.xml", encryptionXml({{"OEBPS/toc.xhtml", AES}}));
            QTest::newRow("encrypted table of contents, plain pictures") << zipBytes(toc) << QString() << 2 << QString();
            EpubBuilder obfuscated = pictureBook();
            obfuscated.add("META-INF/encryption.xml",
                           encryptionXml({{"OEBPS/a.jpg", "http://www.idpf.org/2008/embedding"}}));
            QTest::newRow("picture named with a font obfuscation") << zipBytes(obfuscated) << QString() << 2
                                                                   << QString();
        }
        {
            EpubBuilder b = pageFileBook({1, 9}, {1});
            QTest::newRow("missing page") << zipBytes(b) << "No such file" << 0 << "OEBPS/xhtml/p9.xhtml";
        }
    }

    void hostileBooks()
    {
        QFETCH(QByteArray, book);
        QFETCH(QString, failure);
        QFETCH(int, pages);
        QFETCH(QString, member);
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
            // The book first, then the member at fault as the archive names
            // it; never a temporary path, gone when the text is read.
            const QString named = shown_path(in) + ": " + (member.isEmpty() ? QString() : member + ": ");
            QVERIFY2(text.startsWith(named), qPrintable(text));
            QVERIFY2(!text.contains(tmp_) && !text.contains(shown_path(tmp_)) && !text.contains("vellumark-"),
                     qPrintable(text));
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

    // The one text of a failure: the parts it has, in their order; what
    // the context knows filled in, no temporary path left.
    void failureText_data()
    {
        using epub2pdf::Failure;
        using epub2pdf::FailureKind;
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("withoutBook");
        QTest::newRow("book, member, lead-in, detail")
            << Failure{"/books/Moon.epub", "OEBPS/p2.png", FailureKind::DamagedPicture, "PNG chunk IDAT fails its checksum"}
            << shown_path("/books/Moon.epub") +
                   ": OEBPS/p2.png: Cannot decode the picture: PNG chunk IDAT fails its checksum"
            << "OEBPS/p2.png: Cannot decode the picture: PNG chunk IDAT fails its checksum";
        QTest::newRow("no member") << Failure{"/books/Moon.epub", QString(), FailureKind::NoPages, QString()}
                                   << shown_path("/books/Moon.epub") +
                                          ": No PDF was written: the book has no pictures or PDF page "
                                          "files to make pages from"
                                   << "No PDF was written: the book has no pictures or PDF page files to make pages from";
        QTest::newRow("detail alone") << Failure{"/books/Moon.epub", QString(), FailureKind::Other, "it broke"}
                                      << shown_path("/books/Moon.epub") + ": it broke" << "it broke";
        QTest::newRow("nothing known") << Failure{} << "unknown failure" << "unknown failure";
        QTest::newRow("a long member name")
            << Failure{"b.epub", QString(300, 'x'), FailureKind::NoSuchFile, QString()}
            << "b.epub: " + QString(199, 'x') + QString(QChar(0x2026)) + ": No such file"
            << QString(199, 'x') + QString(QChar(0x2026)) + ": No such file";
    }

    void failureText()
    {
        QFETCH(epub2pdf::Failure, failure);
        QFETCH(QString, text);
        QFETCH(QString, withoutBook);
        QCOMPARE(epub2pdf::failure_text(failure), text);
        QCOMPARE(epub2pdf::failure_text(failure, epub2pdf::FailureParts::WithoutBook), withoutBook);
        QCOMPARE(QString::fromUtf8(epub2pdf::ConversionFailure(failure).what()), text);
    }

    void failureCompletedFromItsBook()
    {
        using epub2pdf::Failure;
        using epub2pdf::FailureKind;
        epub2pdf::engine::BookContext context;
        context.book = "/books/Moon.epub";
        context.root = "/tmp/vellumark-AbCdEf";
        const Failure raised{QString(), "/tmp/vellumark-AbCdEf/OEBPS/pdf/p1.pdf", FailureKind::DamagedPageFile,
                             "/tmp/vellumark-AbCdEf/OEBPS/pdf/p1.pdf: unable to find trailer dictionary; see "
                             "/tmp/vellumark-AbCdEf/OEBPS/pdf/p2.pdf"};
        const Failure done = epub2pdf::engine::completed(raised, &context);
        QCOMPARE(done.book, context.book);
        QCOMPARE(done.member, QStringLiteral("OEBPS/pdf/p1.pdf"));
        QCOMPARE(done.detail, QStringLiteral("unable to find trailer dictionary; see OEBPS/pdf/p2.pdf"));
        // A book named already stays.
        const Failure other{"/books/Sun.epub", QString(), FailureKind::Other, "x"};
        QCOMPARE(epub2pdf::engine::completed(other, &context).book, QStringLiteral("/books/Sun.epub"));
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

    // The PDF written onto a full disk: said so, in plain words, naming the
    // output; nothing of the book is at fault. The writer's output goes to
    // the file by a thread of its own: a book far larger than what it holds
    // in hand fails in the middle of the writing, a small one only when the
    // last bytes are written.
    void fullDiskWhileWriting_data()
    {
        QTest::addColumn<int>("large_pages");
        QTest::newRow("two small pages") << 0;
        QTest::newRow("pages past the writer's buffers") << 12;
    }

    void fullDiskWhileWriting()
    {
        QFETCH(int, large_pages);
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full");
        if (large_pages > 0)
            QVERIFY(writeLargeBook(path("full-output.epub"), large_pages));
        else
            QVERIFY(pictureBook().write(path("full-output.epub")));
        const QString out = path("full.pdf");
        QVERIFY(QFile::link("/dev/full", out));
        try {
            epub2pdf::convert(path("full-output.epub"), out);
            QFAIL("writing succeeded");
        } catch (const epub2pdf::ConversionFailure &e) {
            const epub2pdf::Failure &f = e.failure();
            QCOMPARE(f.kind, epub2pdf::FailureKind::DiskFull);
            QCOMPARE(f.book, path("full-output.epub"));
            QCOMPARE(f.member, QString());
            QCOMPARE(QString::fromUtf8(e.what()), path("full-output.epub") + ": The disk is full: " + out);
        }
        QFile::remove(out);
        QCOMPARE(entriesBelow(tmp_), QStringList());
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
            // Said in plain words, naming the book and the member.
            const QString text = QString::fromUtf8(e.what());
            QCOMPARE(text, path("full.epub") + ": OEBPS/a.jpg: The disk is full: unpacking it into the temporary folder");
        }
    }
};

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"

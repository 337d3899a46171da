// The book's table of contents as the PDF's outline, and its language as the
// document's: read back from the written PDF.
#include "epubbuilder.h"
#include "pagelist_fixtures.h"

#include "module/epub2pdf.h"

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
    PackageSpec package;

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
        QTemporaryDir dir;
        const QString path = dir.filePath("b.epub");
        if (!book.write(path))
            qFatal("cannot write a test book");
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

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

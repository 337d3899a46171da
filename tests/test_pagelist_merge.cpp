// Joining PDF page files, alone and through a whole conversion.
#include "common/file_paths.h"
#include "engine/epub2pdf.h"

#include "crc_forge.h"
#include "epubbuilder.h"
#include "logcapture.h"
#include "pagelist_fixtures.h"
#include "portable.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <qpdf/QPDF.hh>

#include <stdexcept>

namespace {

using Widths = QList<int>;

// The QImage constructor leaves the pixels unset, so fill() has to follow. The colour is
// 0xAARRGGBB, and Format_RGB32 makes no use of the alpha byte.
QImage plainImage(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

}  // namespace

class TestPageListMerge : public QObject {
    Q_OBJECT

private:
    QString path(const QString &rel) const { return QDir(dir_->path()).filePath(rel); }
    std::unique_ptr<QTemporaryDir> dir_;

    // A book of page files: OEBPS/xhtml/pN.xhtml shows ../pdf/pN.pdf, each
    // one page of width 100 + N.
    EpubBuilder pageBook(int pages, const QByteArray &nav, const QByteArray &ncx = QByteArray())
    {
        EpubBuilder book;
        book.addContainer();
        QStringList hrefs;
        for (int n = 1; n <= pages; ++n) {
            book.add(QStringLiteral("OEBPS/xhtml/p%1.xhtml").arg(n), imgPage(QStringLiteral("../pdf/p%1.pdf").arg(n)));
            book.add(QStringLiteral("OEBPS/pdf/p%1.pdf").arg(n), makePdf({QSize(100 + n, 200)}, QString::number(n)));
            hrefs << QStringLiteral("xhtml/p%1.xhtml").arg(n);
        }
        book.add("OEBPS/content.opf", makeOpf(hrefs, "Paged", "Author"));
        // A null array leaves the document out of the book; an empty but non-null one would still
        // be added, with zero bytes.
        if (!nav.isNull())
            book.add("OEBPS/nav.xhtml", nav);
        if (!ncx.isNull())
            book.add("OEBPS/toc.ncx", ncx);
        return book;
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(writeFile(path("a.pdf"), makePdf({QSize(101, 300), QSize(102, 300), QSize(103, 300)}, "a", true)));
        QVERIFY(writeFile(path("b.pdf"), makePdf({QSize(201, 300), QSize(202, 300)}, "b")));
        // Same bytes under another name: duplicates have to be found by content, as the paths
        // differ.
        QVERIFY(QFile::copy(path("a.pdf"), path("a-copy.pdf")));
        // Same size as a.pdf, other bytes (in the header's comment line).
        QByteArray variant = makePdf({QSize(101, 300), QSize(102, 300), QSize(103, 300)}, "a", true);
        // If byte 10 were x already, the variant would equal a.pdf and its row would test nothing.
        // Replacing one byte by one keeps the length, so the file's internal offsets stay right.
        QVERIFY(variant.startsWith("%PDF-") && variant.at(10) != 'x');
        variant[10] = 'x';
        QVERIFY(writeFile(path("a-variant.pdf"), variant));
        QVERIFY(writeFile(path("picture.pdf"), imageBytes(plainImage(50, 50, 0xff336699), "JPG")));
        // Forty bytes keep the start of the file but not the trailer at its end.
        QVERIFY(writeFile(path("damaged.pdf"), makePdf({QSize(300, 300)}, "d").left(40)));
        QVERIFY(QDir().mkpath(path("folder.pdf")));
    }

    // Missing files, folders and repeats drop out first; with fewer than two page files left
    // nothing is written, and that is no failure.
    void merge_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Widths>("expected");  // empty: nothing written
        QTest::newRow("one file") << QStringList({"a.pdf"}) << Widths();
        QTest::newRow("two files with one content") << QStringList({"a.pdf", "a-copy.pdf"}) << Widths();
        QTest::newRow("3 + 2 pages") << QStringList({"a.pdf", "b.pdf"}) << Widths({101, 102, 103, 201, 202});
        // Comparing sizes alone would drop the second file; both stay, giving 3 + 3 pages.
        QTest::newRow("same size, other content")
            << QStringList({"a.pdf", "a-variant.pdf"}) << Widths({101, 102, 103, 101, 102, 103});
        QTest::newRow("2 + 3 pages") << QStringList({"b.pdf", "a.pdf"}) << Widths({201, 202, 101, 102, 103});
        // Four entries come down to a.pdf and b.pdf, each kept at its first place, so 3 + 2 pages
        // remain.
        QTest::newRow("repeat dropped by content")
            << QStringList({"a.pdf", "b.pdf", "a-copy.pdf", "b.pdf"}) << Widths({101, 102, 103, 201, 202});
        QTest::newRow("missing files and folders skipped")
            << QStringList({"missing.pdf", "b.pdf", "folder.pdf", "a.pdf"}) << Widths({201, 202, 101, 102, 103});
        QTest::newRow("one existing file among missing ones") << QStringList({"missing.pdf", "b.pdf"}) << Widths();
        QTest::newRow("nothing") << QStringList() << Widths();
    }

    void merge()
    {
        QFETCH(QStringList, files);
        QFETCH(Widths, expected);
        QStringList paths;
        for (const QString &f : files)
            paths << path(f);
        epub2pdf::merge_pdf(paths, path("out.pdf"), epub2pdf::PdfInfo{QStringLiteral("Joined"), QString(), false, QString()});
        if (expected.isEmpty()) {
            QVERIFY(!QFile::exists(path("out.pdf")));
            return;
        }
        QCOMPARE(pdfPageWidths(path("out.pdf")), expected);
    }

    void mergeFailures_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::newRow("JPEG page file") << "picture.pdf";
        QTest::newRow("damaged page file") << "damaged.pdf";
    }

    void mergeFailures()
    {
        QFETCH(QString, bad);
        // The target already holds something, and a failed join has to leave it byte for byte. The
        // bad file stands between two good ones, so the failure comes with usable pages on either
        // side.
        QVERIFY(writeFile(path("out.pdf"), "earlier"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 epub2pdf::merge_pdf({path("a.pdf"), path(bad), path("b.pdf")}, path("out.pdf")));
        QFile out(path("out.pdf"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("earlier"));
    }

    void mergeCarriesPagesOnly()
    {
        // Pages keep content, resources and size; the sources' outline and
        // document information stay behind.
        epub2pdf::merge_pdf({path("a.pdf"), path("b.pdf")}, path("out.pdf"), epub2pdf::PdfInfo{QStringLiteral("Joined"), QString(), false, QString()});
        QPDF pdf;
        pdf.processFile(path_bytes(path("out.pdf")).constData());
        QVERIFY(!pdf.getRoot().hasKey("/Outlines"));
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        QVERIFY(!info.isDictionary() || !info.getKey("/Author").isString());
        QVERIFY(info.isDictionary() && info.getKey("/Title").getUTF8Value() == "Joined");
        std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        QCOMPARE(pages.size(), size_t(5));
        const auto data = pages.at(3).getKey("/Contents").getStreamData();
        const std::string content(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        QVERIFY(content.find("b page 1") != std::string::npos);
    }

    // Equal input has to give equal bytes, so the output's name, the time and random identifiers
    // must not get into the file.
    void mergeIsDeterministic()
    {
        epub2pdf::merge_pdf({path("a.pdf"), path("b.pdf")}, path("one.pdf"));
        epub2pdf::merge_pdf({path("a.pdf"), path("b.pdf")}, path("two.pdf"));
        QFile one(path("one.pdf"));
        QFile two(path("two.pdf"));
        QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
        QCOMPARE(one.readAll(), two.readAll());
    }

    void convertPageList()
    {
        const QByteArray nav = navDocument(pageListNav({"xhtml/p1.xhtml#a", "xhtml/p2.xhtml", "xhtml/p3.xhtml"}));
        QVERIFY(pageBook(3, nav).write(path("book.epub")));
        epub2pdf::convert(path("book.epub"), path("book.pdf"));
        QCOMPARE(pdfPageWidths(path("book.pdf")), Widths({101, 102, 103}));
    }

    // Page files of equal size and CRC-32 but other bytes are two page
    // files; the same bytes twice are one.
    void equalSizeAndCrcTwoPageFiles_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("identical");
        QTest::addColumn<Widths>("widths");
        QTest::newRow("deflated") << false << false << Widths({101, 102, 103});
        QTest::newRow("stored") << true << false << Widths({101, 102, 103});
        QTest::newRow("repeated") << false << true << Widths({101, 103});
    }

    void equalSizeAndCrcTwoPageFiles()
    {
        QFETCH(bool, stored);
        QFETCH(bool, identical);
        QFETCH(Widths, widths);
        // Bytes after the end-of-file marker, which readers pass over.
        const QByteArray a = makePdf({QSize(101, 200)}, "1");
        const QByteArray b = makePdf({QSize(102, 200)}, "2");
        const int length = int(qMax(a.size(), b.size())) + 16;
        const QByteArray x = a + QByteArray(length - int(a.size()), '%');
        const QByteArray fixed(length - int(b.size()) - 4, '%');
        const auto make = [&](const QByteArray &patch) { return b + fixed + patch; };
        const std::optional<QByteArray> patch = forgeCrc(make, crc32Of(x));
        QVERIFY(patch);
        const QByteArray y = make(*patch);
        QCOMPARE(x.size(), y.size());
        QCOMPARE(crc32Of(x), crc32Of(y));
        QVERIFY(x != y);

        EpubBuilder book;
        book.setStored(stored);
        book.addContainer();
        const QByteArray files[] = {x, identical ? x : y, makePdf({QSize(103, 200)}, "3")};
        QStringList pages;
        for (int n = 1; n <= 3; ++n) {
            book.add(QStringLiteral("OEBPS/xhtml/p%1.xhtml").arg(n), imgPage(QStringLiteral("../pdf/p%1.pdf").arg(n)));
            book.add(QStringLiteral("OEBPS/pdf/p%1.pdf").arg(n), files[n - 1]);
            pages << QStringLiteral("xhtml/p%1.xhtml").arg(n);
        }
        book.add("OEBPS/content.opf", makeOpf(pages, "Paged", "Author"));
        book.add("OEBPS/nav.xhtml", navDocument(pageListNav(pages)));
        QVERIFY(book.write(path("book.epub")));
        epub2pdf::convert(path("book.epub"), path("book.pdf"));
        QCOMPARE(pdfPageWidths(path("book.pdf")), widths);
    }

    void convertFallsBackToNcx()
    {
        const QByteArray nav = navDocument("<nav epub:type=\"toc\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol></nav>"
                                           "<nav epub:type=\"landmarks\"><ol><li><a href=\"xhtml/p1.xhtml\">1</a></li></ol></nav>");
        const QByteArray ncx = ncxDocument(navPoint("xhtml/p2.xhtml", 1) + navPoint("xhtml/missing.xhtml", 2) +
                                           navPoint("xhtml/p1.xhtml", 3));
        QVERIFY(pageBook(2, nav, ncx).write(path("book.epub")));
        LogCapture log;
        epub2pdf::convert(path("book.epub"), path("book.pdf"));
        QCOMPARE(pdfPageWidths(path("book.pdf")), Widths({102, 101}));
        QCOMPARE(log.errors(), QStringList());
        QCOMPARE(log.warnings(), QStringList{"Failed to parse ncx: " + shown_path(path("book.epub")) +
                                             ": OEBPS/xhtml/missing.xhtml: No such file"});
    }

    // An NCX that points straight at the book's pictures: the picture book
    // is written, and each point is logged with its true cause, whether the
    // picture stays in the archive (JPEG) or is unpacked (PNG).
    void ncxPointingAtPictures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("JPEG") << "jpg";
        QTest::newRow("PNG") << "png";
    }

    void ncxPointingAtPictures()
    {
        QFETCH(QString, format);
        EpubBuilder book;
        book.addContainer();
        QStringList hrefs;
        QString points;
        for (int n = 1; n <= 2; ++n) {
            hrefs << QStringLiteral("images/%1.%2").arg(n, 2, 10, QLatin1Char('0')).arg(format);
            book.add("OPS/" + hrefs.last(), imageBytes(plainImage(40 + n, 40, 0xff884422), format.toLatin1()));
            points += navPoint(hrefs.last(), n);
        }
        book.add("OPS/content.opf", makeOpf(hrefs, "Pictures", "Author"));
        book.add("OPS/toc.ncx", ncxDocument(points));
        QVERIFY(book.write(path("book.epub")));
        LogCapture log;
        epub2pdf::convert(path("book.epub"), path("book.pdf"));
        QCOMPARE(pdfPageWidths(path("book.pdf")), Widths({41, 42}));
        QCOMPARE(log.errors(), QStringList());
        const QStringList warned = log.warnings();
        QCOMPARE(warned.size(), 2);
        for (int n = 0; n < 2; ++n)
            QCOMPARE(warned.at(n), "Failed to parse ncx: " + shown_path(path("book.epub")) + ": OPS/" + hrefs.at(n) +
                                       ": A picture where the page list names a page");
    }

    void convertJpegPageFileFails()
    {
        EpubBuilder book = pageBook(2, navDocument(pageListNav({"xhtml/p1.xhtml", "xhtml/p2.xhtml", "xhtml/p3.xhtml"})));
        // p3 is linked from the page list but not named in the OPF, and its page file is a JPEG
        // under a .pdf name. p1 and p2 are good, yet the conversion has to throw and leave no
        // book.pdf behind.
        book.add("OEBPS/xhtml/p3.xhtml", imgPage("../images/p3.pdf"));
        book.add("OEBPS/images/p3.pdf", imageBytes(plainImage(40, 40, 0xff884422), "JPG"));
        QVERIFY(book.write(path("book.epub")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::convert(path("book.epub"), path("book.pdf")));
        QVERIFY(!QFile::exists(path("book.pdf")));
    }

    void convertPageListFailure_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::newRow("picture book") << true;
        QTest::newRow("page-file book") << false;
    }

    void convertPageListFailure()
    {
        // A broken page list ends only a conversion that needs it: a book
        // whose pictures qualify is written and the failure is logged.
        QFETCH(bool, pictures);
        const QByteArray nav = navDocument("<nav epub:type=\"page-list\"><ol><li><a>1</a></li></ol></nav>");
        EpubBuilder book = pageBook(2, nav);
        if (pictures) {
            book.add("OEBPS/content.opf", makeOpf({"images/1.jpg", "images/2.jpg"}, "Pictures"));
            book.add("OEBPS/images/1.jpg", imageBytes(plainImage(60, 90, 0xff112233), "JPG"));
            book.add("OEBPS/images/2.jpg", imageBytes(plainImage(60, 90, 0xff445566), "JPG"));
        }
        QVERIFY(book.write(path("book.epub")));
        LogCapture log;
        if (pictures) {
            epub2pdf::convert(path("book.epub"), path("book.pdf"));
            QCOMPARE(pdfPageWidths(path("book.pdf")), Widths({60, 60}));
            QCOMPARE(log.errors(), QStringList());
            QCOMPARE(log.warnings(), QStringList{"Failed to parse page list: " + shown_path(path("book.epub")) +
                                                 ": OEBPS/nav.xhtml: Damaged document: a page-list link without href"});
        } else {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, epub2pdf::convert(path("book.epub"), path("book.pdf")));
            QVERIFY(!QFile::exists(path("book.pdf")));
        }
    }
};

// QTEST_MAIN picks the application class by the Qt modules in use, here with Gui for QImage.
QTEST_MAIN(TestPageListMerge)
#include "test_pagelist_merge.moc"

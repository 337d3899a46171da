// Progress of a conversion: the pages written, reported to the caller's
// callback on the converting thread, throttled, and silent once cancelled.
#include "books/convert_book.h"
#include "engine/epub2pdf.h"
#include "engine/progress.h"
#include "epubbuilder.h"
#include "pagelist_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Report = std::pair<int, int>;  // done, total

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every report in order, and whether all of them came on `thread`.
struct Recorder {
    std::vector<Report> reports;
    std::thread::id thread = std::this_thread::get_id();
    bool elsewhere = false;

    epub2pdf::Progress callback()
    {
        return [this](int done, int total) {
            if (std::this_thread::get_id() != thread)
                elsewhere = true;
            reports.emplace_back(done, total);
        };
    }
};

// A book of `distinct` pictures of `format` ("JPG", "PNG"), named
// `repeats` + 1 times each in the package document, so that the repeats
// give no pages of their own.
QByteArray picture_book(int distinct, const char *format, int repeats = 0)
{
    EpubBuilder b;
    b.addContainer();
    QStringList hrefs;
    const QString ext = QString::fromLatin1(format).toLower();
    for (int i = 0; i < distinct; ++i) {
        const QString name = QStringLiteral("p%1.").arg(i) + ext;
        b.add(QStringLiteral("OEBPS/") + name, imageBytes(testImage(40, 60, i + 1), format));
        for (int r = 0; r <= repeats; ++r)
            hrefs << name;
    }
    b.add(QStringLiteral("OEBPS/content.opf"), makeOpf(hrefs, QStringLiteral("Pictures")));
    return b.bytes();
}

// A book of `pages` one-page PDF page files listed in its page list.
QByteArray page_file_book(int pages)
{
    EpubBuilder b;
    b.addContainer();
    QStringList hrefs;
    for (int n = 1; n <= pages; ++n) {
        b.add(QStringLiteral("OEBPS/xhtml/p%1.xhtml").arg(n), imgPage(QStringLiteral("../pdf/p%1.pdf").arg(n)));
        b.add(QStringLiteral("OEBPS/pdf/p%1.pdf").arg(n), makePdf({QSize(100 + n, 200)}, QString::number(n)));
        hrefs << QStringLiteral("xhtml/p%1.xhtml").arg(n);
    }
    b.add(QStringLiteral("OEBPS/content.opf"), makeOpf(hrefs, QStringLiteral("Paged")));
    b.add(QStringLiteral("OEBPS/nav.xhtml"), navDocument(pageListNav(hrefs)));
    return b.bytes();
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    QString write_book(const QString &name, const QByteArray &bytes)
    {
        const QString file = path(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write test book");
        return file;
    }

    // Reports of a whole conversion: the first is 0 of the total, the
    // counts only grow, the total never changes, the last is the total,
    // and all of them come on the converting thread.
    static void check_whole_run(const Recorder &r, int total)
    {
        QVERIFY(!r.elsewhere);
        QVERIFY(!r.reports.empty());
        QCOMPARE(r.reports.front(), Report(0, total));
        QCOMPARE(r.reports.back(), Report(total, total));
        for (size_t i = 1; i < r.reports.size(); ++i) {
            QCOMPARE(r.reports[i].second, total);
            QVERIFY2(r.reports[i].first > r.reports[i - 1].first,
                     qPrintable(QStringLiteral("report %1: %2 after %3")
                                    .arg(i)
                                    .arg(r.reports[i].first)
                                    .arg(r.reports[i - 1].first)));
        }
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The total is the number of pages the PDF gets: repeated pictures give
    // none, and for a book of page files it is the pages of its files.
    void reportsPagesWritten_data()
    {
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<int>("pages");
        QTest::newRow("JPEG pictures") << picture_book(7, "JPG") << 7;
        QTest::newRow("PNG pictures, made on worker threads") << picture_book(5, "PNG") << 5;
        QTest::newRow("each picture named three times") << picture_book(4, "JPG", 2) << 4;
        QTest::newRow("page files") << page_file_book(6) << 6;
    }

    void reportsPagesWritten()
    {
        QFETCH(QByteArray, book);
        QFETCH(int, pages);
        const QString in = write_book(QStringLiteral("book.epub"), book);
        const QString out = path(QStringLiteral("book.pdf"));
        Recorder r;
        epub2pdf::convert(in, out, {nullptr, r.callback()});
        check_whole_run(r, pages);
        QCOMPARE(int(pdfPageWidths(out).size()), pages);
    }

    // The callback does not change what is written.
    void sameBytesWithProgress_data()
    {
        QTest::addColumn<QByteArray>("book");
        QTest::newRow("pictures") << picture_book(3, "PNG");
        QTest::newRow("page files") << page_file_book(3);
    }

    void sameBytesWithProgress()
    {
        QFETCH(QByteArray, book);
        const QString in = write_book(QStringLiteral("same.epub"), book);
        epub2pdf::convert(in, path(QStringLiteral("plain.pdf")));
        Recorder r;
        std::atomic_bool cancel{false};
        epub2pdf::convert(in, path(QStringLiteral("watched.pdf")), {&cancel, r.callback()});
        QVERIFY(!r.reports.empty());
        const QByteArray plain = read_all(path(QStringLiteral("plain.pdf")));
        QVERIFY(!plain.isEmpty());
        QCOMPARE(read_all(path(QStringLiteral("watched.pdf"))), plain);
    }

    // A book that gives no PDF reports nothing.
    void noPdfNoReports()
    {
        EpubBuilder b;
        b.addContainer();
        b.add(QStringLiteral("OEBPS/a.jpg"), imageBytes(testImage(20, 20, 1), "JPG"));
        b.add(QStringLiteral("OEBPS/content.opf"), makeOpf({QStringLiteral("a.jpg")}));
        const QString in = write_book(QStringLiteral("one.epub"), b.bytes());
        Recorder r;
        epub2pdf::convert(in, path(QStringLiteral("one.pdf")), {nullptr, r.callback()});
        QVERIFY(r.reports.empty());
    }

    // Cancelled at its first report, the conversion reports nothing more,
    // ends as cancelled and leaves no PDF.
    void cancelledBookStopsReporting()
    {
        const QString in = write_book(QStringLiteral("cancel.epub"), picture_book(12, "PNG"));
        std::atomic_bool cancel{false};
        Recorder r;
        auto cancelling = [&](int done, int total) {
            r.reports.emplace_back(done, total);
            cancel = true;
        };
        QVERIFY_THROWS_EXCEPTION(epub2pdf::Cancelled,
                                 epub2pdf::convert(in, path(QStringLiteral("cancel.pdf")), {&cancel, cancelling}));
        QCOMPARE(r.reports.size(), size_t(1));
        QCOMPARE(r.reports.front(), Report(0, 12));
        QVERIFY(!QFile::exists(path(QStringLiteral("cancel.pdf"))));
    }

    // The one-book conversion of the window and the command line hands the
    // engine's reports on, and its cancellation silences them too.
    void throughConvertBook()
    {
        const QString in = write_book(QStringLiteral("listed.epub"), picture_book(3, "JPG"));
        const QString folder = path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        Recorder r;
        BookOutcome outcome = convert_book(in, QStringLiteral("Listed"), folder, {nullptr, r.callback()});
        QVERIFY(outcome.ok);
        check_whole_run(r, 3);

        std::atomic_bool cancel{false};
        std::vector<Report> reports;
        outcome = convert_book(in, QStringLiteral("Stopped"), folder, {&cancel, [&](int done, int total) {
                                                                               reports.emplace_back(done, total);
                                                                               cancel = true;
                                                                           }});
        QVERIFY(outcome.cancelled);
        QCOMPARE(reports, std::vector<Report>{Report(0, 3)});
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Listed.pdf")});
    }

    // PageProgress on its own, driven step by step: "w3" page 3 written,
    // "r5" 5 pages reached, "c" the cancellation flag set, "f" finish, "s" a
    // pause longer than PROGRESS_INTERVAL. Nothing is reported once the flag
    // is set, not even the last page or the finish; a page told again counts
    // once, pages out of range not at all, and `done` never passes the pages
    // written nor `total`.
    void pageCountsAndTheFlag_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<std::vector<Report>>("reports");
        using R = std::vector<Report>;
        QTest::newRow("last page after the flag") << 3 << QStringList{"w0", "w1", "c", "w2", "f"} << R{{0, 3}};
        QTest::newRow("last page after the flag, after a pause")
            << 3 << QStringList{"w0", "s", "w1", "s", "c", "w2", "f"} << R{{0, 3}, {2, 3}};
        QTest::newRow("finish after the flag") << 3 << QStringList{"w0", "c", "f"} << R{{0, 3}};
        QTest::newRow("reached after the flag") << 4 << QStringList{"r2", "c", "r4", "f"} << R{{0, 4}};
        QTest::newRow("a page told thrice") << 3 << QStringList{"w0", "w0", "w0", "w1", "w2"} << R{{0, 3}, {3, 3}};
        QTest::newRow("a page told again after pauses")
            << 3 << QStringList{"w1", "s", "w1", "s", "w1", "s", "w0", "s"} << R{{0, 3}, {2, 3}};
        QTest::newRow("pages out of range") << 2 << QStringList{"w5", "w2", "s", "w0", "w1"}
                                            << R{{0, 2}, {1, 2}, {2, 2}};
        QTest::newRow("reached past the total") << 3 << QStringList{"r7", "w0", "f"} << R{{0, 3}, {3, 3}};
        QTest::newRow("reached past the total, then a page") << 3 << QStringList{"r7", "s", "w0", "s", "f"}
                                                             << R{{0, 3}, {3, 3}};
        QTest::newRow("reached, then pages written")
            << 3 << QStringList{"s", "r2", "s", "w0", "s", "w1", "s", "w2"} << R{{0, 3}, {2, 3}, {3, 3}};
        QTest::newRow("reached going back") << 3 << QStringList{"s", "r2", "s", "r1", "s", "r3"}
                                            << R{{0, 3}, {2, 3}, {3, 3}};
    }
    void pageCountsAndTheFlag()
    {
        QFETCH(int, total);
        QFETCH(QStringList, steps);
        QFETCH(std::vector<Report>, reports);
        std::atomic_bool cancel{false};
        Recorder r;
        const epub2pdf::ConvertOptions options{&cancel, r.callback()};
        epub2pdf::engine::PageProgress pages(total, options);
        for (const QString &step : steps) {
            const int n = step.mid(1).toInt();
            switch (step.at(0).toLatin1()) {
            case 'w':
                pages.written(size_t(n));
                break;
            case 'r':
                pages.reached(n);
                break;
            case 'c':
                cancel = true;
                break;
            case 'f':
                pages.finish();
                break;
            case 's':
                QThread::msleep(epub2pdf::engine::PROGRESS_INTERVAL.count() + 30);
                break;
            }
        }
        QCOMPARE(r.reports, reports);
    }

    // Many pages written in a short time reach the callback only a few
    // times a second, the last page always.
    void reportsAreThrottled()
    {
        Recorder r;
        const epub2pdf::ConvertOptions options{nullptr, r.callback()};
        const int total = 20000;
        QElapsedTimer clock;
        clock.start();
        {
            epub2pdf::engine::PageProgress pages(total, options);
            for (int i = 0; i < total; ++i) {
                pages.written(size_t(i));
                pages.written(size_t(i));  // told twice, counted once
            }
        }
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(r.reports.back(), Report(total, total));
        const qint64 allowed = 2 + elapsed / epub2pdf::engine::PROGRESS_INTERVAL.count();
        QVERIFY2(qint64(r.reports.size()) <= allowed,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(r.reports.size()).arg(elapsed)));
        check_whole_run(r, total);
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"

// Output names, the one-book conversion with its final rename and its
// cancellation, and the small file tests used when books are added.
#include "books/convert_book.h"
#include "books/naming.h"
#include "books/placing.h"
#include "common/common.h"
#include "epubbuilder.h"
#include "largebook.h"
#include "logcapture.h"
#include "engine/cancel.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names in `dir`, hidden ones included.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A small picture book: two JPEG pages, with the given title.
void small_book(const QString &path, const QString &title)
{
    EpubBuilder b;
    b.addContainer();
    b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
    b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
    QStringList hrefs{"a.jpg", "b.jpg"};
    b.add("OEBPS/content.opf", makeOpf(hrefs, title));
    QVERIFY(b.write(path));
}

// Cancels the conversion whose flag is g_phase_flag at the first
// cancellation point reached while g_in_phase() holds.
std::atomic_bool *g_phase_flag = nullptr;
std::function<bool()> g_in_phase;

void cancel_in_phase(const std::atomic_bool *flag)
{
    if (flag && flag == g_phase_flag && !flag->load() && g_in_phase())
        g_phase_flag->store(true);
}

}  // namespace

class TestBooks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString tmp_;  // the engine's temporary area (TMPDIR) for this test

    QString sub(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        tmp_ = dir_.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        qputenv("TMPDIR", QFile::encodeName(tmp_));
        QCOMPARE(QDir::tempPath(), tmp_);
    }

    void replaceChar_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Moon" << "Moon";
        QTest::newRow("ten characters") << "a/b:c*d\\e?f<g>h|i'j\"k" << "a_b_c_d_e_f_g_h_i_j_k";
        QTest::newRow("control characters removed") << QString::fromUtf8("A\nB\tC\rD\x01" "E\x1f" "F") << "ABCDEF";
        QTest::newRow("blanks, dots, DEL, other scripts stay")
            << QString::fromUtf8(" a.b \x7f \xe6\x9c\x88 ") << QString::fromUtf8(" a.b \x7f \xe6\x9c\x88 ");
        QTest::newRow("trailing question mark dropped") << "Moon?" << "Moon";
        QTest::newRow("only one trailing _ dropped") << "Moon??" << "Moon_";
        QTest::newRow("line break then ?") << "Moon\n?" << "Moon";
        QTest::newRow("single _") << "_" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("cut to 80") << QString(100, QLatin1Char('x')) << QString(80, QLatin1Char('x'));
        QTest::newRow("cut after the drop keeps _")
            << QString(79, QLatin1Char('x')) + "?yy" << QString(79, QLatin1Char('x')) + "_";
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // outside the BMP: two UTF-16 units
        QTest::newRow("non-BMP character as the 80th") << QString(79, QLatin1Char('a')) + smile + "bbb"
                                                        << QString(79, QLatin1Char('a')) + smile;
        QTest::newRow("non-BMP character as the 81st") << QString(80, QLatin1Char('a')) + smile
                                                        << QString(80, QLatin1Char('a'));
        QTest::newRow("80 non-BMP characters") << smile.repeated(81) << smile.repeated(80);
    }

    void replaceChar()
    {
        QFETCH(QString, title);
        QFETCH(QString, safe);
        QCOMPARE(::replaceChar(title), safe);
    }

    void choosename_data()
    {
        QTest::addColumn<QStringList>("existing");  // a trailing "/" makes a folder
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("free") << QStringList() << "Moon.pdf" << "Moon.pdf";
        QTest::newRow("taken") << QStringList{"Moon.pdf"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("taken twice") << QStringList{"Moon.pdf", "Moon(1).pdf"} << "Moon.pdf" << "Moon(2).pdf";
        QTest::newRow("gap is used") << QStringList{"Moon.pdf", "Moon(2).pdf"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("folder in the way") << QStringList{"Moon.pdf/"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("last dot") << QStringList{"a.b.pdf"} << "a.b.pdf" << "a.b(1).pdf";
        QTest::newRow("leading dot only: no extension") << QStringList{".hidden"} << ".hidden" << ".hidden(1)";
        QTest::newRow("leading dots only") << QStringList{"..x"} << "..x" << "..x(1)";
        QTest::newRow("leading dot and extension") << QStringList{".a.pdf"} << ".a.pdf" << ".a(1).pdf";
        QTest::newRow("no extension") << QStringList{"Moon"} << "Moon" << "Moon(1)";
        QTest::newRow("dot in the folder only") << QStringList{"v1.2/", "v1.2/Moon"} << "v1.2/Moon" << "v1.2/Moon(1)";
    }

    void choosename()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(QString, chosen);
        const QString folder = sub(QStringLiteral("choose"));
        const QDir dir(folder);
        for (const QString &name : existing) {
            if (name.endsWith(QLatin1Char('/')))
                QVERIFY(dir.mkpath(name));
            else
                write_file(dir.filePath(name), "x");
        }
        QCOMPARE(::choosename(dir.filePath(wanted)), dir.filePath(chosen));
    }

    void choosenameCountsDanglingLink()
    {
        const QString folder = sub(QStringLiteral("dangling"));
        QVERIFY(QFile::link(QDir(folder).filePath("nowhere"), QDir(folder).filePath("Moon.pdf")));
        QCOMPARE(::choosename(QDir(folder).filePath("Moon.pdf")), QDir(folder).filePath("Moon(1).pdf"));
    }

    void dst_filename_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("name");
        QTest::newRow("title") << "Moon?" << "/b/x.epub" << "Moon.pdf";
        QTest::newRow("control characters only: stem") << "\n\t" << "/b/My Book.v2.epub" << "My Book.v2.pdf";
        QTest::newRow("single _: stem made safe") << "_" << "/b/a?b.epub" << "a_b.pdf";
        QTest::newRow("no safe stem either") << "\n" << "/b/?.epub" << "book.pdf";
        QTest::newRow("no stem") << "" << "/b/.epub" << "book.pdf";
    }

    void dst_filename()
    {
        QFETCH(QString, title);
        QFETCH(QString, book);
        QFETCH(QString, name);
        QCOMPARE(::dst_filename(title, QStringLiteral(".pdf"), book), name);
    }

    void get_md5_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("UTF-8 bytes") << QString::fromUtf8("\xe6\x9c\x88") << "e42b99d59954ce6437e66f416850425a";
        QTest::newRow("path") << "/home/u/My Book.epub" << "a2610fb93f9f02cafc95cde85d79fd13";
    }

    void get_md5()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(::get_md5(text), digest);
    }

    void is_image_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("image");
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        QTest::newRow("PNG signature alone") << QByteArray("\x89PNG\r\n\x1a\n") << true;
        QTest::newRow("PNG cut short") << QByteArray("\x89PNG\r\n\x1a") << false;
        QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) << true;
        QTest::newRow("JPEG without third byte") << QByteArray("\xff\xd8\0\0", 4) << false;
        QTest::newRow("WebP lossy") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << true;
        QTest::newRow("WebP extended") << QByteArray("RIFF\x24\0\0\0WEBPVP8X", 16) << true;
        QTest::newRow("RIFF wave") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
        QTest::newRow("GIF") << QByteArray("GIF89a") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void is_image()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, image);
        const QString path = dir_.filePath(QStringLiteral("head.bin"));
        write_file(path, head + QByteArray(60, 'z'));
        if (head.isEmpty())
            write_file(path, QByteArray());
        LogCapture log;
        QCOMPARE(::is_image(path), image);
        QVERIFY(log.errors().isEmpty());
    }

    void is_imageMissingAndUnreadable()
    {
        LogCapture log;
        QVERIFY(!::is_image(dir_.filePath(QStringLiteral("missing.jpg"))));
        QVERIFY(log.errors().isEmpty());
        // A folder exists but cannot be read as a file.
        QVERIFY(!::is_image(sub(QStringLiteral("folder.jpg"))));
        QCOMPARE(log.errors(QStringLiteral("Failed to check image: ")).size(), 1);
    }

    void place_outputNeverReplaces()
    {
        const QString folder = sub(QStringLiteral("place"));
        const QDir dir(folder);
        const QString part = dir.filePath(".Moon.pdf.1234.part");
        write_file(part, "new");
        // The name was free when it was chosen; another program has since
        // written a file there.
        write_file(dir.filePath("Moon.pdf"), "theirs");
        QString error;
        QCOMPARE(::place_output(part, dir.filePath("Moon.pdf"), &error), dir.filePath("Moon(1).pdf"));
        QCOMPARE(read_file(dir.filePath("Moon.pdf")), QByteArray("theirs"));
        QCOMPARE(read_file(dir.filePath("Moon(1).pdf")), QByteArray("new"));
        QCOMPARE(entries(folder), QStringList({"Moon(1).pdf", "Moon.pdf"}));

        // A name that cannot be had leaves nothing behind and says why.
        write_file(part, "new");
        QCOMPARE(::place_output(part, dir.filePath("gone/Moon.pdf"), &error), QString());
        QVERIFY(error.startsWith("Cannot write " + dir.filePath("gone/Moon.pdf")));
        QVERIFY(!QFile::exists(part));
    }

    void convertBook()
    {
        const QString folder = sub(QStringLiteral("out"));
        const QString book = dir_.filePath(QStringLiteral("moon.epub"));
        small_book(book, QStringLiteral("Moon?"));

        BookOutcome first = convert_book(book, QStringLiteral("Moon?"), folder);
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(first.error.isEmpty());
        QCOMPARE(first.dstpath, QDir(folder).filePath("Moon.pdf"));
        QCOMPARE(readPdf(first.dstpath).pages.size(), 2);

        const BookOutcome second = convert_book(book, QStringLiteral("Moon?"), folder);
        QVERIFY(second.ok);
        QCOMPARE(second.dstpath, QDir(folder).filePath("Moon(1).pdf"));
        // Nothing but the PDFs: no private files, no temporary folders.
        QCOMPARE(entries(folder), QStringList({"Moon(1).pdf", "Moon.pdf"}));
        QCOMPARE(entries(tmp_), QStringList());
    }

    void convertBookFails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a ZIP archive") << QByteArray("not a zip") << true << "as a ZIP archive";
        QTest::newRow("no pages") << QByteArray() << true << "";
        QTest::newRow("output folder missing") << QByteArray("book") << false << "";
    }

    void convertBookFails()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folderExists);
        QFETCH(QString, error);
        const QString folder = sub(QStringLiteral("fail"));
        QString target = folder;
        if (!folderExists)
            target = QDir(folder).filePath(QStringLiteral("missing"));
        const QString book = dir_.filePath(QStringLiteral("Broken Book.epub"));
        if (content == "book") {
            small_book(book, QString());
        } else if (content.isEmpty()) {
            EpubBuilder b;
            b.add("OEBPS/content.opf", makeOpf({}));
            QVERIFY(b.write(book));
        } else {
            write_file(book, content);
        }

        const BookOutcome outcome = convert_book(book, QString(), target);
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.cancelled);
        // The name the book would have had: its stem, since it has no title.
        QCOMPARE(outcome.dstpath, QDir(target).filePath("Broken Book.pdf"));
        QVERIFY(outcome.error.contains(error));
        // The failure names the output, not the private file written first.
        QVERIFY2(!outcome.error.contains(".part"), qPrintable(outcome.error));
        QCOMPARE(entries(folder), QStringList());
        QCOMPARE(entries(tmp_), QStringList());
    }

    // Cancelling while the large book is unpacked, and while its PDF is
    // written: the conversion ends as cancelled, leaves no private or
    // temporary file in the output folder and no temporary folder. The
    // cancellation comes at the first cancellation point of the phase.
    void cancelInTheMiddle_data()
    {
        QTest::addColumn<bool>("whileWriting");
        QTest::newRow("unpacking") << false;
        QTest::newRow("writing") << true;
    }

    void cancelInTheMiddle()
    {
        QFETCH(bool, whileWriting);
        const QString book = dir_.filePath(QStringLiteral("large.epub"));
        if (!QFile::exists(book))
            QVERIFY(writeLargeBook(book, 40));
        const QString folder = sub(QStringLiteral("cancel"));

        // The phase: unpacked files in the temporary folder, or the PDF's
        // first bytes in the output folder.
        const QString tmp = tmp_;
        g_in_phase = [whileWriting, folder, tmp] {
            if (whileWriting) {
                for (const QString &name : entries(folder)) {
                    if (QFileInfo(QDir(folder).filePath(name)).size() > 0)
                        return true;
                }
                return false;
            }
            for (const QString &t : entries(tmp)) {
                if (!entries(QDir(tmp).filePath(t + "/OEBPS")).isEmpty())
                    return true;
            }
            return false;
        };
        std::atomic_bool cancel{false};
        g_phase_flag = &cancel;
        const auto previous = epub2pdf::engine::set_cancel_point_hook(cancel_in_phase);
        const auto restore = qScopeGuard([previous] {
            epub2pdf::engine::set_cancel_point_hook(previous);
            g_phase_flag = nullptr;
            g_in_phase = nullptr;
        });
        const BookOutcome outcome = convert_book(book, QStringLiteral("Large"), folder, &cancel);

        QVERIFY2(cancel, "the conversion ended without reaching the phase");
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.ok);
        QCOMPARE(entries(folder), QStringList());
        QCOMPARE(entries(tmp_), QStringList());
    }
};

QTEST_MAIN(TestBooks)
#include "test_books.moc"

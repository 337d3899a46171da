// Output names, the one-book conversion with its final rename and its
// cancellation, and the small file tests used when books are added.
#include "books/convert_book.h"
#include "books/leftovers.h"
#include "books/naming.h"
#include "books/placing.h"
#include "common/staging.h"
#include "common/common.h"
#include "epubbuilder.h"
#include "filefaults.h"
#include "largebook.h"
#include "logcapture.h"
#include "engine/cancel.h"
#include "pagelist_fixtures.h"
#include "engine/epub2pdf.h"
#include "portable.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <cerrno>

namespace {

// Truncates, so a second call replaces the content, and the file is closed when the call returns.
// A failed QVERIFY leaves only this helper: the calling test is marked as failed but runs on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing file and an empty one both come back as an empty array. A caller that wants to prove a
// file is there must therefore compare with non-empty content, as the "theirs" and "new" checks
// do.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names in `dir`, hidden ones included.
QStringList entries(const QString &dir)
{
    // The hidden flag matters most here: the staging names begin with a dot, and without it a
    // forgotten one would go unseen. The order is by name, so "Moon(1).pdf" comes before
    // "Moon.pdf", and expected lists must be written that way. A folder that does not exist gives
    // an empty list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A small picture book: two JPEG pages, with the given title.
void small_book(const QString &path, const QString &title)
{
    // The tests that convert this book count on exactly two pages in the PDF, one for each href.
    // The title written here is the one inside the book; convert_book gets its title as a separate
    // argument.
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
// Must hold a callable whenever g_phase_flag points to a flag: calling an empty std::function
// throws.
std::function<bool()> g_in_phase;

// Installed by cancelInTheMiddle as the engine's cancellation point hook. It acts by setting the
// very flag the engine looks at, so the engine sees an ordinary cancellation request.
void cancel_in_phase(const std::atomic_bool *flag)
{
    // The order of the tests counts. While g_phase_flag is null no flag matches, so g_in_phase is
    // not called. Once the flag is set, the phase test, which lists folders, is not run again.
    if (flag && flag == g_phase_flag && !flag->load() && g_in_phase())
        g_phase_flag->store(true);
}

// A JPEG of noise: a picture that does not compress.
QByteArray noisy_jpeg(int width, int height, quint32 seed)
{
    // The generator is seeded, so one seed gives the same pixels on every run, while different
    // seeds keep the pages of a book different from one another.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate());
    }
    return imageBytes(image, "JPG", 90);
}

}  // namespace

// Qt Test runs initTestCase first, then the other slots in the order they are declared, calling a
// slot once for each row of its _data partner. The slots share dir_ and tmp_, and the placing
// seams and the cancellation hook are global to the program, so a test that sets one must put it
// back before it ends.
class TestBooks : public QObject {
    Q_OBJECT

private:
    // Holds all files of the run and is removed with the test object. Books written straight into
    // it outlive their test, which cancelInTheMiddle uses to build its large book once.
    QTemporaryDir dir_;
    QString tmp_;  // the engine's temporary area (set_temp_area) for this test

    // Empties the folder before handing it out, so that each data row starts without the files of
    // the row before. Both rows of place_outputRace use "race", for example: with an old Moon.pdf
    // left there, the second would begin at another name. Pass a plain relative name, since
    // whatever it names is removed with all it holds.
    QString sub(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private slots:
    // When a check fails here, Qt Test runs none of the other test functions, so they can take
    // dir_ and tmp_ as given.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        tmp_ = dir_.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        set_temp_area(tmp_);
        // Later tests take an empty tmp_ as proof that no temporary files were left. That proves
        // something only if temporary files really go there, which is checked here.
        QCOMPARE(QDir::tempPath(), tmp_);
    }

    // The rows also fix the order of the steps: replace and remove characters, trim the ends, drop
    // one trailing _, cut to 80, trim again, then look for a device name. Moving a step breaks at
    // least one row.
    void replaceChar_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Moon" << "Moon";
        // Each of the ten becomes one _ of its own, so the name keeps its length: 21 characters in
        // and 21 out.
        QTest::newRow("ten characters") << "a/b:c*d\\e?f<g>h|i'j\"k" << "a_b_c_d_e_f_g_h_i_j_k";
        // The literals are split because a hex escape takes in every hex digit after it: "\x01E"
        // would be read as the single escape 0x1E, and "\x1fF" as one too large for a char.
        QTest::newRow("control characters removed") << QString::fromUtf8("A\nB\tC\rD\x01" "E\x1f" "F") << "ABCDEF";
        QTest::newRow("blanks, dots, DEL, other scripts stay inside")
            << QString::fromUtf8("a.b \x7f \xe6\x9c\x88") << QString::fromUtf8("a.b \x7f \xe6\x9c\x88");
        // Names that would hide, look empty, or that Windows cannot open.
        QTest::newRow("blanks and dots at the ends dropped") << " ..a.b . " << "a.b";
        QTest::newRow("two dots") << ".." << "";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("hidden") << ".hidden" << "hidden";
        QTest::newRow("trailing dot") << "name." << "name";
        QTest::newRow("ideographic blanks") << QString::fromUtf8("\xe3\x80\x80\xe6\x9c\x88\xe3\x80\x80")
                                            << QString::fromUtf8("\xe6\x9c\x88");
        // This row and the next need trimming on both sides of the drop. "Moon?." becomes
        // "Moon_.", then "Moon_" without its dot, then "Moon". "Moon ?" becomes "Moon _", then
        // "Moon " without its _, and only a trim after that gives "Moon".
        QTest::newRow("question mark then dot") << "Moon?." << "Moon";
        QTest::newRow("blank then question mark") << "Moon ?" << "Moon";
        // The title has 82 characters. The first 80 are the 79 x and the blank, so the blank is at
        // the end only after the cut and has to be trimmed then.
        QTest::newRow("cut leaves a blank at the end")
            << QString(79, QLatin1Char('x')) + " yy" << QString(79, QLatin1Char('x'));
        // Device names that Windows reserves, on every platform.
        QTest::newRow("Aux") << "Aux" << "Aux_";
        QTest::newRow("CON") << "CON" << "CON_";
        // The added _ goes before the first dot, not at the end of the name: Windows ignores
        // extensions when it matches a device name, so "nul.txt_" would still be reserved.
        QTest::newRow("nul with extension") << "nul.txt" << "nul_.txt";
        // The blank before the dot is skipped when the name is matched, but it stays in the
        // result, behind the added _.
        QTest::newRow("PRN, blank before the dot") << "PRN .x" << "PRN_ .x";
        QTest::newRow("com1") << "com1" << "com1_";
        QTest::newRow("COM9") << "COM9" << "COM9_";
        QTest::newRow("Lpt1") << "Lpt1" << "Lpt1_";
        QTest::newRow("LPT9 with extensions") << "LPT9.tar.gz" << "LPT9_.tar.gz";
        QTest::newRow("COM with superscript one") << QString::fromUtf8("COM\xc2\xb9") << QString::fromUtf8("COM\xc2\xb9_");
        // The _ expected here is not the one that stood for the question mark. "CON?" becomes
        // "CON_", loses that _ like any trailing one, and as "CON" gets a new _ for being a device
        // name. The device test must therefore come after the drop.
        QTest::newRow("CON once its ? is dropped") << "CON?" << "CON_";
        QTest::newRow("COM10 is no device") << "COM10" << "COM10";
        QTest::newRow("CONSOLE is no device") << "CONSOLE" << "CONSOLE";
        // Just the part before the first dot is compared with the device names, so a device name
        // used as an extension is left as it is.
        QTest::newRow("device name after the first dot") << "x.CON" << "x.CON";
        QTest::newRow("trailing question mark dropped") << "Moon?" << "Moon";
        QTest::newRow("only one trailing _ dropped") << "Moon??" << "Moon_";
        QTest::newRow("line break then ?") << "Moon\n?" << "Moon";
        QTest::newRow("single _") << "_" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("cut to 80") << QString(100, QLatin1Char('x')) << QString(80, QLatin1Char('x'));
        // Here the _ reaches the end only through the cut: 79 x, then "_yy", cut to 80 characters.
        // It stays, so the drop must happen before the cut, while blanks are trimmed after it as
        // well.
        QTest::newRow("cut after the drop keeps _")
            << QString(79, QLatin1Char('x')) + "?yy" << QString(79, QLatin1Char('x')) + "_";
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // outside the BMP: two UTF-16 units
        // The limit of 80 counts characters, not UTF-16 units. This name has 80 characters but 81
        // units, and a cut by units would split the surrogate pair of the last one.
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
        // The leading :: is needed: inside the class the plain name finds this slot, which hides
        // the function under test. The other slots named after a function call it in the same way.
        QCOMPARE(::replaceChar(title), safe);
    }

    // A taken name gets "(n)" before its extension, with n counting up from 1 to the first free
    // number. A folder in the way counts as taken just as a file does.
    void choosename_data()
    {
        QTest::addColumn<QStringList>("existing");  // a trailing "/" makes a folder
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("free") << QStringList() << "Moon.pdf" << "Moon.pdf";
        QTest::newRow("taken") << QStringList{"Moon.pdf"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("taken twice") << QStringList{"Moon.pdf", "Moon(1).pdf"} << "Moon.pdf" << "Moon(2).pdf";
        // The search starts at 1 each time and does not look for the highest number in use, so the
        // free (1) is chosen although (2) is there.
        QTest::newRow("gap is used") << QStringList{"Moon.pdf", "Moon(2).pdf"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("folder in the way") << QStringList{"Moon.pdf/"} << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("last dot") << QStringList{"a.b.pdf"} << "a.b.pdf" << "a.b(1).pdf";
        // A dot with nothing but dots before it starts no extension. Taken as one, ".hidden" would
        // turn into "(1).hidden".
        QTest::newRow("leading dot only: no extension") << QStringList{".hidden"} << ".hidden" << ".hidden(1)";
        QTest::newRow("leading dots only") << QStringList{"..x"} << "..x" << "..x(1)";
        QTest::newRow("leading dot and extension") << QStringList{".a.pdf"} << ".a.pdf" << ".a(1).pdf";
        QTest::newRow("no extension") << QStringList{"Moon"} << "Moon" << "Moon(1)";
        // The dot must be looked for in the last part of the path only: found in the folder's
        // name, it would give "v1(1).2/Moon". The folder is listed first because write_file does
        // not make folders.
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
            // The trailing slash is the row's mark for a folder; without it the entry becomes a
            // file of one byte.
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
        // The link points to a file that is not there. A test that follows links, as QFile::exists
        // does, would call the name free, so choosename has to notice the link itself.
        if (!make_link(QDir(folder).filePath("nowhere"), QDir(folder).filePath("Moon.pdf")))
            QSKIP(NO_SYMBOLIC_LINKS);
        QCOMPARE(::choosename(QDir(folder).filePath("Moon.pdf")), QDir(folder).filePath("Moon(1).pdf"));
    }

    // Three sources are tried in turn, each made safe as replaceChar does it: the title, the file
    // name of the book without its extension, and the fixed word "book".
    void dst_filename_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("name");
        QTest::newRow("title") << "Moon?" << "/b/x.epub" << "Moon.pdf";
        // Only the last extension comes off the book's file name, so "My Book.v2.epub" keeps its
        // ".v2".
        QTest::newRow("control characters only: stem") << "\n\t" << "/b/My Book.v2.epub" << "My Book.v2.pdf";
        QTest::newRow("single _: stem made safe") << "_" << "/b/a?b.epub" << "a_b.pdf";
        // The stem is cleaned by the same rules as a title: "?" becomes "_", and a single _ is
        // dropped, which leaves nothing to use.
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

    // What is hashed is the text's UTF-8 bytes. The path row is no exception: it digests the
    // characters of the path, not the content of a file there.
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

    // Rows with zero bytes give their length, since a QByteArray made from a plain literal ends at
    // the first zero. The first row counts 8 signature bytes, 4 for the chunk length and 4 for
    // "IHDR", 16 in all.
    void is_image_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("image");
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        QTest::newRow("PNG signature alone") << QByteArray("\x89PNG\r\n\x1a\n") << true;
        // Seven of the eight signature bytes. The test adds its filler after them, so the eighth
        // byte is 'z' and the file is long enough: it is the comparison that must fail, not the
        // length.
        QTest::newRow("PNG cut short") << QByteArray("\x89PNG\r\n\x1a") << false;
        QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) << true;
        QTest::newRow("JPEG without third byte") << QByteArray("\xff\xd8\0\0", 4) << false;
        QTest::newRow("WebP lossy") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << true;
        QTest::newRow("WebP extended") << QByteArray("RIFF\x24\0\0\0WEBPVP8X", 16) << true;
        // RIFF is a container for several formats, so the first four bytes do not decide. The
        // format stands at bytes 8 to 11, here "WAVE" and not "WEBP".
        QTest::newRow("RIFF wave") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
        QTest::newRow("GIF") << QByteArray("GIF89a") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void is_image()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, image);
        const QString path = dir_.filePath(QStringLiteral("head.bin"));
        // The 60 filler bytes make the file longer than any signature, so the head alone decides.
        // For the empty file they would be wrong, which is why that row is written again without
        // them.
        write_file(path, head + QByteArray(60, 'z'));
        if (head.isEmpty())
            write_file(path, QByteArray());
        LogCapture log;
        QCOMPARE(::is_image(path), image);
        // A file that is no picture is an ordinary answer, not an error: the log must stay without
        // errors for the false rows too.
        QVERIFY(log.errors().isEmpty());
    }

    void is_imageMissingAndUnreadable()
    {
        LogCapture log;
        QVERIFY(!::is_image(dir_.filePath(QStringLiteral("missing.jpg"))));
        QVERIFY(log.errors().isEmpty());
        // A folder exists but cannot be read as a file.
        QVERIFY(!::is_image(sub(QStringLiteral("folder.jpg"))));
        // A file that is missing counts quietly as no picture, while one that exists but cannot be
        // read is logged, once.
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
        // The staging file is no longer listed, so it was moved and not merely copied to its new
        // name.
        QCOMPARE(entries(folder), QStringList({"Moon(1).pdf", "Moon.pdf"}));

        // A name that cannot be had says why, and the finished file stays
        // where it is.
        write_file(part, "new");
        // The folder "gone" does not exist, so no further number could help: the call has to give
        // up with an empty path instead of trying name after name.
        QCOMPARE(::place_output(part, dir.filePath("gone/Moon.pdf"), &error), QString());
        QVERIFY2(error.startsWith("Cannot write " + dir.filePath("gone/Moon.pdf") + ": "), qPrintable(error));
        QCOMPARE(read_file(part), QByteArray("new"));
    }

    // The race itself: the name was free when it was chosen, and a file
    // appears there before the rename. Both ways of claiming a name without
    // replacing (the no-replace rename, and the hard link of file systems
    // without it) leave that file alone and take the next name.
    void place_outputRace_data()
    {
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("no-replace rename") << false;
        QTest::newRow("hard link") << true;
    }

    void place_outputRace()
    {
        QFETCH(bool, hardLink);
        const QDir dir(sub(QStringLiteral("race")));
        const QString part = dir.filePath(".vellumark-0000abcd.part");
        write_file(part, "new");
        QStringList chosen;
        PlacingSeams seams;
        seams.no_rename_noreplace = hardLink;
        // Called with the target just before it is claimed. The first call puts a foreign file
        // there, so the claim meets a name that was free a moment ago. The second call only
        // records its target, and Moon(1).pdf goes through.
        seams.before_rename = [&](const QString &target) {
            chosen << QFileInfo(target).fileName();
            if (chosen.size() == 1)
                write_file(target, "theirs");
        };
        set_placing_seams(&seams);
        QString error;
        const QString placed = ::place_output(part, dir.filePath("Moon.pdf"), &error);
        // Taken back before the first check, because a failed QCOMPARE returns from the slot at
        // once. The seams, a local object with lambdas that refer to other locals, would then stay
        // set for the tests after this one.
        set_placing_seams(nullptr);
        QCOMPARE(placed, dir.filePath("Moon(1).pdf"));
        QCOMPARE(chosen, QStringList({"Moon.pdf", "Moon(1).pdf"}));
        QCOMPARE(read_file(dir.filePath("Moon.pdf")), QByteArray("theirs"));
        QCOMPARE(read_file(dir.filePath("Moon(1).pdf")), QByteArray("new"));
        QCOMPARE(entries(dir.path()), QStringList({"Moon(1).pdf", "Moon.pdf"}));
    }

    // A rename that fails for a moment (a scanner holding the fresh file) is
    // tried again; one that keeps failing gives up with its reason and
    // leaves the finished file where it is; a file that is gone is not
    // waited for.
    void place_outputRetries_data()
    {
        // The attempts column counts calls of the rename seam, the last one included: three
        // failures and one success make 4, and a rename that never works is given up after 7. A
        // missing source ends it at the first.
        QTest::addColumn<int>("failures");  // of the first renames; -1: all
        QTest::addColumn<bool>("sourceThere");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<int>("attempts");
        QTest::newRow("fails three times, then works") << 3 << true << true << 4;
        QTest::newRow("keeps failing") << -1 << true << false << 7;
        QTest::newRow("nothing to move") << 0 << false << false << 1;
    }

    void place_outputRetries()
    {
        QFETCH(int, failures);
        QFETCH(bool, sourceThere);
        QFETCH(bool, placed);
        QFETCH(int, attempts);
        const QDir dir(sub(QStringLiteral("retry")));
        const QString part = dir.filePath(".vellumark-0000abcd.part");
        if (sourceThere)
            write_file(part, "new");
        int calls = 0;
        PlacingSeams seams;
        // Stands in for the outcome of a rename: an errno value makes it fail, 0 lets the real one
        // go ahead. With failures = 3, calls 1 to 3 give EBUSY and call 4 gives 0; with -1 each
        // call fails.
        seams.rename_error = [&]() -> int {
            ++calls;
            return failures < 0 || calls <= failures ? EBUSY : 0;
        };
        set_placing_seams(&seams);
        QString error;
        const QString result = ::place_output(part, dir.filePath("Moon.pdf"), &error);
        set_placing_seams(nullptr);
        QCOMPARE(calls, attempts);
        if (placed) {
            QCOMPARE(result, dir.filePath("Moon.pdf"));
            QCOMPARE(read_file(result), QByteArray("new"));
            QCOMPARE(entries(dir.path()), QStringList({"Moon.pdf"}));
        } else {
            QCOMPARE(result, QString());
            QVERIFY2(error.startsWith("Cannot write " + dir.filePath("Moon.pdf") + ": "), qPrintable(error));
            QCOMPARE(QFile::exists(part), sourceThere);
            QVERIFY(!QFile::exists(dir.filePath("Moon.pdf")));
        }
    }

    // The limit is in UTF-8 bytes and covers the whole name. Suffix and extension are kept in
    // full, and the stem takes what is left: for 85 Japanese characters 255 - 4 = 251 bytes, which
    // hold 83 characters of 3 bytes. The name ends up with 253 bytes, as no character is split.
    void fit_name_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("name");
        const QString moon = QString::fromUtf8("\xe6\x9c\x88");  // 3 bytes
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // 4 bytes
        const QString accented = QString::fromUtf8("e\xcc\x81");  // e and a combining accent: 3 bytes
        QTest::newRow("fits") << "Moon" << "" << 255 << "Moon.pdf";
        QTest::newRow("no limit") << QString(300, QLatin1Char('x')) << "" << -1 << QString(300, QLatin1Char('x')) + ".pdf";
        QTest::newRow("80 Japanese characters fit") << moon.repeated(80) << "(1)" << 255 << moon.repeated(80) + "(1).pdf";
        QTest::newRow("85 Japanese characters") << moon.repeated(85) << "" << 255 << moon.repeated(83) + ".pdf";
        QTest::newRow("80 emoji") << smile.repeated(80) << "" << 255 << smile.repeated(62) + ".pdf";
        // Exactly at the limit: 62 * 4 + 3 + 4 = 255 bytes. The next row's suffix is one byte
        // longer, leaves 247 bytes for the stem, and so costs a whole emoji: 61 * 4 + 4 + 4 = 252.
        QTest::newRow("80 emoji, (1)") << smile.repeated(80) << "(1)" << 255 << smile.repeated(62) + "(1).pdf";
        QTest::newRow("80 emoji, (10)") << smile.repeated(80) << "(10)" << 255 << smile.repeated(61) + "(10).pdf";
        // Five bytes are left for the stem. "a", one accented e and a bare "e" would fill them,
        // but that e would have lost its accent, so the cut goes back to 4 bytes.
        QTest::newRow("never inside a combined character")
            << "a" + accented.repeated(3) << "" << 9 << "a" + accented + ".pdf";
        // Three bytes are left, "ab" and the blank. The blank is trimmed after the cut, so the
        // name is one byte shorter than it could be.
        QTest::newRow("blank left at the cut goes") << "ab cd" << "" << 7 << "ab.pdf";
        QTest::newRow("smaller limit of the file system") << moon.repeated(80) << "" << 143
                                                          << moon.repeated(46) + ".pdf";
    }

    void fit_name()
    {
        QFETCH(QString, stem);
        QFETCH(QString, suffix);
        QFETCH(int, limit);
        QFETCH(QString, name);
        const QString fitted = ::fit_name(stem, suffix, QStringLiteral(".pdf"), limit);
        QCOMPARE(fitted, name);
        // Checked apart from the expected name, so that a row with a miscounted expectation cannot
        // pass. A limit of -1 means no limit and has nothing to check.
        if (limit >= 0)
            QVERIFY(fitted.toUtf8().size() <= limit);
    }

    // choosename on a real folder: a candidate taken under its shortened
    // name makes the next one.
    void choosenameShortensToTheFolder()
    {
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");
        const QDir dir(sub(QStringLiteral("bytes")));
#if defined(Q_OS_WIN)
        // Windows counts a name in UTF-16 units: 80 emoji are 160 of them.
        QCOMPARE(name_byte_limit(dir.path()), -1);
        QCOMPARE(::choosename(dir.filePath(smile.repeated(80) + ".pdf")), dir.filePath(smile.repeated(80) + ".pdf"));
        return;
#endif
        // The byte counts below hold only on a file system that allows 255 bytes for a name, so
        // this is checked first.
        QCOMPARE(name_byte_limit(dir.path()), 255);
        const QString wanted = dir.filePath(smile.repeated(80) + ".pdf");
        QCOMPARE(::choosename(wanted), dir.filePath(smile.repeated(62) + ".pdf"));
        write_file(dir.filePath(smile.repeated(62) + ".pdf"), "x");
        // The full name of 80 emoji is still free in the folder, yet it cannot be used: the search
        // has to test each candidate in its shortened form. The "(1)" fits without a further cut,
        // since 62 * 4 + 7 is 255.
        QCOMPARE(::choosename(wanted), dir.filePath(smile.repeated(62) + "(1).pdf"));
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

        // The same book and title again: a finished PDF is not replaced, and the second run takes
        // the next number.
        const BookOutcome second = convert_book(book, QStringLiteral("Moon?"), folder);
        QVERIFY(second.ok);
        QCOMPARE(second.dstpath, QDir(folder).filePath("Moon(1).pdf"));
        // Nothing but the PDFs: no private files, no temporary folders.
        QCOMPARE(entries(folder), QStringList({"Moon(1).pdf", "Moon.pdf"}));
        QCOMPARE(entries(tmp_), QStringList());
    }

    // Titles through a real conversion into a folder: the name each PDF
    // gets, on a first run and on a second one.
    void namesOfConvertedBooks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stem");  // of the book file
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QString moon = QString::fromUtf8("\xe6\x9c\x88");
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("plain") << "Moon" << "b" << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("question mark") << "Moon?" << "b" << "Moon.pdf" << "Moon(1).pdf";
        QTest::newRow("characters Windows forbids") << "a/b:c*d" << "b" << "a_b_c_d.pdf" << "a_b_c_d(1).pdf";
        QTest::newRow("longer than 80") << QString(100, QLatin1Char('x')) << "b" << QString(80, QLatin1Char('x')) + ".pdf"
                                        << QString(80, QLatin1Char('x')) + "(1).pdf";
        QTest::newRow("80 Japanese characters") << moon.repeated(80) << "b" << moon.repeated(80) + ".pdf"
                                                << moon.repeated(80) + "(1).pdf";
#if defined(Q_OS_WIN)
        // Windows counts a name in UTF-16 units, not in bytes.
        if (!under_wine())
            QTest::newRow("80 emoji") << smile.repeated(80) << "b" << smile.repeated(80) + ".pdf"
                                      << smile.repeated(80) + "(1).pdf";
#else
        // File names are counted in bytes here, so the 80 emoji that pass the title's limit of 80
        // characters are cut a second time, to 62, when the file name is made.
        QTest::newRow("80 emoji") << smile.repeated(80) << "b" << smile.repeated(62) + ".pdf"
                                  << smile.repeated(62) + "(1).pdf";
#endif
        QTest::newRow("two dots: the book's stem") << ".." << "Dots Book" << "Dots Book.pdf" << "Dots Book(1).pdf";
        QTest::newRow("blanks: the book's stem") << "   " << "Blank" << "Blank.pdf" << "Blank(1).pdf";
        QTest::newRow("dots, and a stem of dots: book") << ".." << ". ." << "book.pdf" << "book(1).pdf";
        QTest::newRow("hidden") << ".hidden" << "b" << "hidden.pdf" << "hidden(1).pdf";
        QTest::newRow("trailing dot") << "name." << "b" << "name.pdf" << "name(1).pdf";
        QTest::newRow("Aux") << "Aux" << "b" << "Aux_.pdf" << "Aux_(1).pdf";
        // The title's own ".txt" is not taken for the extension of the output: ".pdf" is added
        // behind it, and the number goes before ".pdf".
        QTest::newRow("con.txt") << "con.txt" << "b" << "con_.txt.pdf" << "con_.txt(1).pdf";
        QTest::newRow("line break") << "Mo\non" << "b" << "Moon.pdf" << "Moon(1).pdf";
    }

    void namesOfConvertedBooks()
    {
        QFETCH(QString, title);
        QFETCH(QString, stem);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QDir folder(sub(QStringLiteral("names")));
        const QString book = dir_.filePath(stem + ".epub");
        small_book(book, title);
        QStringList names;
        // The folder is not emptied between the two runs, so the second meets the PDF of the first
        // and has to take the numbered name.
        for (const QString &expected : {first, second}) {
            const BookOutcome outcome = convert_book(book, title, folder.path());
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.dstpath, folder.filePath(expected));
#if defined(Q_OS_WIN)
            QVERIFY(QFileInfo(outcome.dstpath).fileName().size() <= 255);
#else
            QVERIFY(QFileInfo(outcome.dstpath).fileName().toUtf8().size() <= 255);
#endif
            QCOMPARE(readPdf(outcome.dstpath).pages.size(), 2);
            names << expected;
        }
        // The names were collected in the order of the runs, but entries() lists by name, where
        // "(" comes before ".".
        names.sort();
        QCOMPARE(entries(folder.path()), names);
        QFile::remove(book);
    }

    // The name a conversion takes from the place it is given among the
    // books of one title, also when a file takes the name meanwhile (the
    // next name after it, never a name made from the taken one).
    void convertBookFromItsName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("firstName");
        QTest::addColumn<bool>("takenMeanwhile");
        QTest::addColumn<QString>("expected");
        // Moon.pdf is there from the start, so (1) is chosen, and the file that appears takes it.
        // The next name must be Moon(2).pdf, counted from the title's name, and not
        // Moon(1)(1).pdf.
        QTest::newRow("taken meanwhile") << QStringList{"Moon.pdf"} << 0 << true << "Moon(2).pdf";
        // With firstName 1 the search begins at (1), although Moon.pdf is free: that name belongs
        // to the first book of the title.
        QTest::newRow("second of a title") << QStringList() << 1 << false << "Moon(1).pdf";
        QTest::newRow("second of a title, name taken") << QStringList{"Moon(1).pdf"} << 1 << false << "Moon(2).pdf";
        QTest::newRow("second of a title, taken meanwhile") << QStringList() << 1 << true << "Moon(2).pdf";
    }
    void convertBookFromItsName()
    {
        QFETCH(QStringList, existing);
        QFETCH(int, firstName);
        QFETCH(bool, takenMeanwhile);
        QFETCH(QString, expected);
        const QDir folder(sub(QStringLiteral("from-its-name")));
        for (const QString &name : existing)
            write_file(folder.filePath(name), "theirs");
        const QString book = dir_.filePath("moon.epub");
        small_book(book, "Moon");
        PlacingSeams seams;
        bool taken = false;
        seams.before_rename = [&](const QString &target) {
            // Only the first target is taken away. If the hook wrote a file at each one, no name
            // could ever be claimed.
            if (takenMeanwhile && !taken) {
                write_file(target, "theirs");
                taken = true;
            }
        };
        set_placing_seams(&seams);
        const BookOutcome outcome = convert_book(book, "Moon", folder.path(), {}, firstName);
        set_placing_seams(nullptr);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.dstpath, folder.filePath(expected));
        QCOMPARE(readPdf(outcome.dstpath).pages.size(), 2);
        // Apart from the new PDF, every file must still hold what was put there, whether before
        // the conversion or during it.
        for (const QString &name : entries(folder.path())) {
            if (name != expected)
                QCOMPARE(read_file(folder.filePath(name)), QByteArray("theirs"));
        }
    }

    // What may go wrong while a run goes: each book fails with its reason,
    // leaves nothing behind, and the next book still converts.
    void faultsDuringARun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("book deleted after it was listed") << "deleted" << "No such file";
        QTest::newRow("read-only output folder") << "read-only" << access_denied_text();
        QTest::newRow("disk full in the middle of the write") << "full" << "File too large";
        QTest::newRow("disk full while page files are merged") << "full pages" << "File too large";
    }

    void faultsDuringARun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // The prefix covers both disk-full rows. They need a way to cap the size of files, and are
        // skipped where the platform offers none.
        if (fault.startsWith(QLatin1String("full")) && !FileSizeLimit::available())
            QSKIP(NO_FULL_DISK);
        const QString folder = sub(QStringLiteral("faults"));
        const QString book = dir_.filePath(QStringLiteral("fault.epub"));
        // Pages of some size, so that the PDF is much larger than the
        // members written out while the book is unpacked.
        EpubBuilder b;
        b.addContainer();
        QStringList hrefs;
        for (int i = 0; i < 4; ++i) {
            if (fault == QLatin1String("full pages")) {
                // Page files, each a quarter of the PDF they make together.
                hrefs << QStringLiteral("p%1.xhtml").arg(i);
                b.add("OEBPS/" + hrefs.last(), imgPage(QStringLiteral("p%1.pdf").arg(i)));
                QByteArray noise(20000, '\0');
                // fillRange counts in 32-bit words, hence 20000 / 4 = 5000. The bytes then go to
                // makePdf as 40000 hex digits, because its second argument is text.
                QRandomGenerator(quint32(i + 1)).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
                b.add(QStringLiteral("OEBPS/p%1.pdf").arg(i),
                      makePdf({QSize(100, 100)}, QString::fromLatin1(noise.toHex())));
            } else {
                hrefs << QStringLiteral("p%1.jpg").arg(i);
                b.add("OEBPS/" + hrefs.last(), noisy_jpeg(200, 200, quint32(i + 1)));
            }
        }
        if (fault == QLatin1String("full pages"))
            b.add("OEBPS/nav.xhtml", navDocument(pageListNav(hrefs)));
        b.add("OEBPS/content.opf", makeOpf(hrefs, QStringLiteral("Fault")));
        b.setStored(true);
        QVERIFY(b.write(book));
        const QString next = dir_.filePath(QStringLiteral("next.epub"));
        // Written before the fault is set up, so that neither the read-only folder nor the size
        // limit can touch the book that has to work afterwards.
        small_book(next, QStringLiteral("Next"));

        BookOutcome outcome;
        if (fault == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(book));
            outcome = convert_book(book, QStringLiteral("Fault"), folder);
        } else if (fault == QLatin1String("read-only")) {
            if (!make_read_only(folder))
                QSKIP(NO_READ_ONLY_FOLDER);
            {
                const PermissionsCount count;
                outcome = convert_book(book, QStringLiteral("Fault"), folder);
            }
            // Permissions must be back before the checks below: the next book is converted into
            // this same folder.
            QVERIFY(make_writable(folder));
        } else {
            // The pictures go into the PDF as they are: it is about as
            // large as the book.
            const qint64 book_size = QFileInfo(book).size();
            QVERIFY(book_size > 20000);
            // Half the book's size lies between the two sizes that matter. An unpacked member is
            // about a quarter of the book and fits, while the PDF is about as large as the book
            // and hits the limit partway. The limit ends with this block, before the next book is
            // converted.
            const FileSizeLimit limit(book_size / 2);
            outcome = convert_book(book, QStringLiteral("Fault"), folder);
        }
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.cancelled);
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(".part"), qPrintable(outcome.error));
        QCOMPARE(entries(folder), QStringList());
        QCOMPARE(entries(tmp_), QStringList());

        const BookOutcome after = convert_book(next, QStringLiteral("Next"), folder);
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(entries(folder), QStringList({"Next.pdf"}));
    }

    // A finished PDF whose final rename keeps failing is not thrown away:
    // it stays under its staging name, the failure says where, and the
    // leftover cleanup leaves it alone while this program lives.
    void finishedPdfKeptWhenItCannotBePlaced()
    {
        const QDir folder(sub(QStringLiteral("kept")));
        const QString book = dir_.filePath(QStringLiteral("kept.epub"));
        small_book(book, QStringLiteral("Kept"));
        PlacingSeams seams;
        // Fails on every attempt, so the retries run out and placing gives up after the PDF has
        // been written in full.
        seams.rename_error = [] { return EACCES; };
        set_placing_seams(&seams);
        const BookOutcome outcome = convert_book(book, QStringLiteral("Kept"), folder.path());
        set_placing_seams(nullptr);
        QVERIFY(!outcome.ok);
        // The outcome still names the place the PDF was meant for, although nothing is there.
        // Where the file really is stands only at the end of the error.
        QCOMPARE(outcome.dstpath, folder.filePath("Kept.pdf"));
        const QStringList left = entries(folder.path());
        QCOMPARE(left.size(), 1);
        QVERIFY(is_staging_name(left.first()));
        const QString kept = folder.filePath(left.first());
        QVERIFY2(outcome.error.contains("Permission denied"), qPrintable(outcome.error));
        QVERIFY2(outcome.error.endsWith("kept as " + kept), qPrintable(outcome.error));
        // The book, then the lead-in the window translates.
        QVERIFY2(outcome.error.startsWith(shown_path(book) + ": Cannot write: " + folder.filePath("Kept.pdf") + ": "),
                 qPrintable(outcome.error));
        QCOMPARE(outcome.failure.kind, epub2pdf::FailureKind::CannotWrite);
        // What is kept is a whole PDF with both pages, not a partial write.
        QCOMPARE(readPdf(kept).pages.size(), 2);

        // Old enough for the cleanup, but held.
        QVERIFY(set_age(kept, 3600));
        remove_leftovers({folder.path()});
        QCOMPARE(entries(folder.path()), left);
    }

    void convertBookFails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a ZIP archive") << QByteArray("not a zip") << true << "not a ZIP archive";
        QTest::newRow("no pages") << QByteArray() << true
                                  << "No PDF was written: the book has no pictures or PDF page files to make pages from";
        QTest::newRow("output folder missing") << QByteArray("book") << false << "";
    }

    void convertBookFails()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folderExists);
        QFETCH(QString, error);
        const QString folder = sub(QStringLiteral("fail"));
        QString target = folder;
        // The target is a folder inside "fail" that is never made. Because entries() lists folders
        // too, the check that "fail" is empty at the end also shows that the conversion did not
        // create it.
        if (!folderExists)
            target = QDir(folder).filePath(QStringLiteral("missing"));
        const QString book = dir_.filePath(QStringLiteral("Broken Book.epub"));
        // The content column doubles as a switch: the word "book" stands for a sound book, no
        // content for a book without pages, and anything else is written to the file as it is.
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
        // Built once and shared by both rows, because dir_ lasts for the whole run.
        if (!QFile::exists(book))
            QVERIFY(writeLargeBook(book, 40));
        const QString folder = sub(QStringLiteral("cancel"));

        // The phase: unpacked files in the temporary folder, or the PDF's
        // first bytes in the staging file of the output folder.
        const QString tmp = tmp_;
        // Called from the hook while the conversion runs, so it judges the phase by what is on
        // disk. For writing, the file must have a size above 0: a staging file that is still empty
        // does not count. For unpacking, a listing of an OEBPS folder not made yet is empty, and
        // the phase has not begun.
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
        // A scope guard, because a failed check returns early. It is declared after cancel and so
        // runs before that flag is destroyed: the hook is gone and no global points to a dead
        // local.
        const auto restore = qScopeGuard([previous] {
            epub2pdf::engine::set_cancel_point_hook(previous);
            g_phase_flag = nullptr;
            g_in_phase = nullptr;
        });
        const BookOutcome outcome = convert_book(book, QStringLiteral("Large"), folder, {&cancel, {}});

        // Without this check a conversion that ended before the phase would only show up as not
        // cancelled, and nothing would say that the test had missed its moment.
        QVERIFY2(cancel, "the conversion ended without reaching the phase");
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.ok);
        QCOMPARE(entries(folder), QStringList());
        QCOMPARE(entries(tmp_), QStringList());
    }
};

// The class has Q_OBJECT and is declared in a .cpp, so the generated .moc must be included after
// it; without that include the program does not link.
QTEST_MAIN(TestBooks)
#include "test_books.moc"

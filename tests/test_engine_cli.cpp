// The command-line converter: exit status, messages and usage.
#include "epubbuilder.h"
#include "filefaults.h"
#include "pagelist_fixtures.h"
#include "portable.h"
#include "programrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Each test builds its input in a temporary folder, starts the converter as a separate process and
// judges it from outside: by exit status, by the text on its two output streams and by the files
// left behind. The expected status is 0 for success, 1 when a book gives no PDF and 2 when the
// arguments themselves are wrong. Qt Test calls initTestCase first, and runs a slot once for each
// row that the slot of the same name ending in _data adds.
class TestEngineCli : public QObject {
    Q_OBJECT

private:
    // Shared by several tests and by their rows, and kept until the test object goes. A file from
    // one row is still there for the next, so tests use names of their own or clear up first.
    QTemporaryDir dir_;
    QString program_;

    using Run = ProgramRun;

    Run run(const QStringList &args) { return run_program(program_, args, 60000); }

private slots:
    void initTestCase()
    {
        // The macro is a string literal joined to the path at compile time. A failure in
        // initTestCase keeps the other tests from running, so a missing program gives one clear
        // message.
        program_ = program_file(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"));
        QVERIFY2(QFileInfo(program_).isExecutable(), "vellumark-convert is not built");
    }

    void convertsABook()
    {
        EpubBuilder b;
        b.add("a.jpg", imageBytes(testImage(30, 40, 1), "JPG")).add("b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("content.opf", makeOpf({"a.jpg", "b.jpg"}));
        const QString in = dir_.filePath("book.epub");
        QVERIFY(b.write(in));
        const QString out = dir_.filePath("book.pdf");
        const Run r = run({in, out});
        QCOMPARE(r.code, 0);
        QCOMPARE(readPdf(out).pages.size(), 2);

        // An old file at the output path is replaced and counts as success.
        QFile old(out);
        // The three bytes are no PDF, so the two pages read back afterwards can only come from the
        // second run. The file is closed before that run, which flushes it and leaves no open
        // handle in the way of its replacement.
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        QCOMPARE(run({in, out}).code, 0);
        QCOMPARE(readPdf(out).pages.size(), 2);
    }

    // BOOK.epub given as its own OUT.pdf (a slip of the shell's completion)
    // is refused, and the book stays as it was; a link at the output path
    // is replaced, not the book it points to.
    void outputIsTheBook_data()
    {
        QTest::addColumn<QString>("output");  // relative to the test's folder
        QTest::addColumn<bool>("refused");
        // The first three rows name the very directory entry of the book, so replacing it would
        // destroy the book. The last two name another entry, which can be replaced while the
        // book's own stays.
        QTest::newRow("the same path") << "self/book.epub" << true;
        // The folder sub has to exist, since a POSIX system looks it up before it follows the two
        // dots back.
        QTest::newRow("written otherwise") << "self/sub/../book.epub" << true;
        QTest::newRow("through a link to its folder") << "selflink/book.epub" << true;
        QTest::newRow("a link to the book") << "self/link.epub" << false;
        // Both names share one file, so a converter that wrote into the existing file would change
        // the book too; putting a new file under the name does not.
        QTest::newRow("a hard link to the book") << "self/hard.epub" << false;
    }
    void outputIsTheBook()
    {
        QFETCH(QString, output);
        QFETCH(bool, refused);
        const QString folder = dir_.filePath("self");
        // An earlier row may have turned link.epub or hard.epub into a PDF, and the links could
        // not be made again over existing names. The link selflink lies outside this folder and is
        // removed on its own.
        QDir(folder).removeRecursively();
        QFile::remove(dir_.filePath("selflink"));
        QVERIFY(QDir(folder).mkpath("sub"));
        EpubBuilder b;
        b.add("a.jpg", imageBytes(testImage(30, 40, 1), "JPG")).add("b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("content.opf", makeOpf({"a.jpg", "b.jpg"}));
        const QString book = QDir(folder).filePath("book.epub");
        QVERIFY(b.write(book));
        const QByteArray bytes = b.bytes();
        // Both links are made for each row, so where links cannot be made, the rows that do not
        // use them are skipped as well.
        if (!make_link(folder, dir_.filePath("selflink")) || !make_link(book, QDir(folder).filePath("link.epub")))
            QSKIP(NO_SYMBOLIC_LINKS);
#if defined(Q_OS_UNIX)
        // The encoded names are temporaries that live until the end of the full expression, so the
        // pointers stay valid during the call.
        QVERIFY(::link(QFile::encodeName(book).constData(), QFile::encodeName(QDir(folder).filePath("hard.epub")).constData()) == 0);
#else
        // Skips just the row that needs the hard link; the others still run.
        if (output.endsWith(QLatin1String("hard.epub")))
            QSKIP("hard links are made with the POSIX call");
#endif
        // filePath joins the parts without tidying them, so the converter receives
        // "self/sub/../book.epub" as written, and the message checked below must repeat it in that
        // form.
        const QString out = dir_.filePath(output);
        const Run r = run({book, out});
        // Compared before the status is looked at, because the book must be unchanged in both
        // outcomes.
        QFile kept(book);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        if (refused) {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("Cannot write: ") + out + QStringLiteral(": that is the book itself")),
                     qPrintable(r.err));
        } else {
            QCOMPARE(r.code, 0);
            QCOMPARE(readPdf(out).pages.size(), 2);
        }
    }

    void noOutputExitsOne_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("oldOutput");
        // The same reasons as the window's and the batch's, naming the book.
        QTest::newRow("missing input") << "missing.epub" << "missing.epub: No such file" << false;
        QTest::newRow("a folder as the book") << "folder" << "folder: Not a book" << false;
        // book.zip holds the same bytes as damaged.epub, yet a different message is expected: the
        // result depends on the file's name here.
        QTest::newRow("not an epub name")
            << "book.zip"
            << "book.zip: No PDF was written: the book has no pictures or PDF page files to make pages from" << false;
        QTest::newRow("damaged archive") << "damaged.epub" << "damaged.epub: Cannot open: not a ZIP archive" << false;
        // An earlier PDF at the output path does not make a failure a success.
        QTest::newRow("missing input, old output") << "missing.epub" << "missing.epub: No such file" << true;
        QTest::newRow("damaged archive, old output") << "damaged.epub" << "ZIP" << true;
    }
    void noOutputExitsOne()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        QFETCH(bool, oldOutput);
        QFile f(dir_.filePath("damaged.epub"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        // QFile::copy never overwrites, so from the second row on it returns false and the check
        // for the existing file lets the row go on.
        QVERIFY(QFile::copy(dir_.filePath("damaged.epub"), dir_.filePath("book.zip")) || QFileInfo::exists(dir_.filePath("book.zip")));
        QVERIFY(QDir(dir_.path()).mkpath("folder"));
        const QString out = dir_.filePath("none.pdf");
        // The rows share this output path. Clearing it first keeps the last row's old PDF from
        // being taken for output of this one; on the first row there is nothing to remove, so the
        // result is not checked.
        QFile::remove(out);
        if (oldOutput) {
            // The file is closed, and so flushed, when this block ends, before the converter
            // starts.
            QFile old(out);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier PDF");
        }
        const Run r = run({dir_.filePath(input), out});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A failed run must leave the output path as it found it: the earlier file byte for byte,
        // or no file.
        if (oldOutput) {
            QFile old(out);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("an earlier PDF"));
        } else {
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    void interruptedConversionCleansUp_data()
    {
        QTest::addColumn<int>("how");  // a Stop
#if defined(Q_OS_WIN)
        // The console's Ctrl+Break, sent to the converter's process group.
        QTest::newRow("Ctrl+Break") << int(Stop::Interrupt);
#else
        QTest::newRow("SIGINT") << int(Stop::Interrupt);
        QTest::newRow("SIGTERM") << int(Stop::Terminate);
#endif
    }
    void interruptedConversionCleansUp()
    {
        // The converter's probe holds the conversion once its temporary
        // folder holds a file, and says so; the signal comes then.
        QFETCH(int, how);
        if (under_wine())
            QSKIP(NO_CONSOLE_STOP);
        const QString in = dir_.filePath("long.epub");
        // The book is written once and serves the later row too. It has 53 entries: two pictures,
        // the package file and 50 fillers that the package does not list.
        if (!QFileInfo::exists(in)) {
            EpubBuilder b;
            b.add("a.jpg", imageBytes(testImage(30, 40, 1), "JPG")).add("b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
            b.add("content.opf", makeOpf({"a.jpg", "b.jpg"}));
            for (int i = 0; i < 50; ++i)
                b.add(QStringLiteral("filler/%1.txt").arg(i), "x");
            QVERIFY(b.write(in));
        }
        // Both folders are new for each row and used by nothing else, so whatever is in them at
        // the end was left by the converter.
        QTemporaryDir tmp;
        QTemporaryDir out_dir;
        const QString out = out_dir.filePath("long.pdf");

        QProcess p;
        // The new environment replaces the inherited one entirely, so it starts from a copy of the
        // system's; otherwise variables needed to find libraries could be lost.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        set_temp_area(env, tmp.path());
        env.insert("VM_PROBE", "hold");
        p.setProcessEnvironment(env);
        prepare_console_stop(p);
        // run() does not serve here, since the test needs the process object while the conversion
        // is still going on.
        p.start(QStringLiteral(VM_CONVERT_PROBE), {in, out});
        QVERIFY(p.waitForStarted());
        QByteArray said;
        // The word may arrive split over several reads, so the output is collected. The loop ends
        // when the word is complete, the process is no longer running, or 60 seconds pass without
        // output.
        while (!said.contains("held") && p.state() == QProcess::Running && p.waitForReadyRead(60000))
            said += p.readAllStandardOutput();
        QVERIFY2(said.contains("held"), "the conversion was not held in its middle");
        // Shows that there is something to clean up; without this, the empty folder checked at the
        // end would prove nothing.
        QVERIFY(!QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(send_stop(p, Stop(how)));
        QVERIFY(p.waitForFinished(60000));
        // On Unix, a process killed by the signal counts as a crash exit. A normal exit with
        // status 1 shows that the converter caught the signal and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(in + ": Cancelled\n"));
        QVERIFY(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // Hidden entries count because partial output can have a name that begins with a dot, as
        // the stale file in messagesByLevel does.
        QVERIFY(QDir(out_dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // Standard error carries the conversion's warnings and errors, each
    // on its own line; debug records only with -v or --verbose.
    void messagesByLevel_data()
    {
        // A key that messagesByLevel uses to choose the contents and to name the file; "good" gets
        // neither change. The paths below can be formed before the books are written, since the
        // folder already exists.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Each names the book and its member; a record that does not stop the
        // book is no error.
        QTest::newRow("warning") << "cut" << ""
                                 << QStringList{"warning: " + shown_path(dir_.filePath("cut.epub")) +
                                                ": OPS/cut.jpg: The picture ends before its end marker"}
                                 << QStringList{"debug: ", "error: "};
        QTest::newRow("page list pointing at pictures")
            << "ncx" << ""
            << QStringList{"warning: Failed to parse ncx: " + shown_path(dir_.filePath("ncx.epub")) +
                           ": OPS/a.jpg: A picture where the page list names a page"}
            << QStringList{"debug: ", "error: "};
        QTest::newRow("debug hidden") << "good" << "" << QStringList() << QStringList{"debug: "};
        QTest::newRow("debug with -v") << "good" << "-v"
                                       << QStringList{"debug: Removed the partial output of an ended run: "}
                                       << QStringList();
        QTest::newRow("debug with --verbose") << "good" << "--verbose"
                                              << QStringList{"debug: Removed the partial output of an ended run: "}
                                              << QStringList();
    }
    void messagesByLevel()
    {
        QFETCH(QString, book);
        QFETCH(QString, option);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        const QByteArray good = imageBytes(testImage(30, 40, 1), "JPG");
        EpubBuilder b;
        // Both pictures are whole at first. For "cut" the second is added again under the same
        // name without its last 200 bytes, and the expected warning is about that shortened copy.
        b.add("OPS/a.jpg", good).add("OPS/cut.jpg", imageBytes(testImage(60, 80, 2), "JPG"));
        if (book == QLatin1String("cut"))
            b.add("OPS/cut.jpg", imageBytes(testImage(60, 80, 2), "JPG").chopped(200));
        if (book == QLatin1String("ncx"))
            b.add("OPS/toc.ncx", ncxDocument(navPoint("a.jpg", 1) + navPoint("cut.jpg", 2)));
        b.add("OPS/content.opf", makeOpf({"a.jpg", "cut.jpg"}));
        const QString in = dir_.filePath(book + ".epub");
        QVERIFY(b.write(in));
        // The partial output of a converter that ended long ago.
        QTemporaryDir out_dir;
        const QString stale = out_dir.filePath(".vellumark-00000001.part");
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 cut short");
        f.close();
        // Comes after the close, because flushing the text later would renew the file's
        // modification time.
        QVERIFY(set_age(stale, 60));

        QStringList args{in, out_dir.filePath("out.pdf")};
        // An empty string would still reach the converter as an argument of its own, so it is left
        // out.
        if (!option.isEmpty())
            args.prepend(option);
        const Run r = run(args);
        // A warning does not change the outcome: even the book with the shortened picture gives
        // status 0 and both pages.
        QCOMPARE(r.code, 0);
        QCOMPARE(readPdf(out_dir.filePath("out.pdf")).pages.size(), 2);
        // The stale file goes in each row; the option decides only whether the removal is
        // reported.
        QVERIFY(!QFileInfo::exists(stale));
        for (const QString &text : shown)
            QVERIFY2(r.err.contains(text), qPrintable(r.err));
        for (const QString &text : hidden)
            QVERIFY2(!r.err.contains(text), qPrintable(r.err));
        // Stricter than the list of hidden texts: the row that expects nothing must leave standard
        // error quite empty.
        if (shown.isEmpty())
            QCOMPARE(r.err, QString());
    }

    // --layout, on a book that declares its spreads and on one that does
    // not, in the one-book and the batch form.
    void layoutOption_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<QString>("layout");
        // In PDF, TwoPageLeft puts odd-numbered pages on the left. The declared book begins with a
        // left page, so page 1 belongs there and pages 1 and 2 face each other.
        QTest::newRow("default, declared") << QStringList() << true << "/TwoPageLeft";
        QTest::newRow("auto, declared") << QStringList{"--layout", "auto"} << true << "/TwoPageLeft";
        QTest::newRow("single, declared") << QStringList{"--layout", "single"} << true << "";
        QTest::newRow("spreads, declared") << QStringList{"--layout=spreads"} << true << "/TwoPageLeft";
        QTest::newRow("default, none declared") << QStringList() << false << "";
        // With no sides declared, TwoPageRight puts page 1 on the right by itself, as a cover, and
        // pages 2 and 3 then face each other.
        QTest::newRow("spreads, none declared") << QStringList{"--layout", "spreads"} << false << "/TwoPageRight";
    }
    void layoutOption()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, declared);
        QFETCH(QString, layout);
        EpubBuilder b;
        b.addContainer();
        PackageDescription package;
        package.title = "Sides";
        for (int k = 1; k <= 4; ++k) {
            b.add(QStringLiteral("OEBPS/p%1.jpg").arg(k), imageBytes(testImage(30, 40, k), "JPG"));
            package.item(QStringLiteral("p%1.jpg").arg(k));
        }
        for (int k = 1; k <= 4; ++k) {
            b.add(QStringLiteral("OEBPS/s%1.xhtml").arg(k), imgPage(QStringLiteral("p%1.jpg").arg(k)));
            package.page(QStringLiteral("s%1.xhtml").arg(k));
            // One entry for each page, in page order: pages 1 and 3 are left, 2 and 4 right. When
            // nothing is declared the list stays empty.
            if (declared)
                package.spineProperties.append(k % 2 ? "page-spread-left" : "page-spread-right");
        }
        b.add("OEBPS/content.opf", makePackage(package));
        // A new folder for each row: mkdir below fails if "batch" already exists, and a PDF from
        // an earlier row could otherwise be read as this one's.
        QTemporaryDir work;
        const QString in = work.filePath("book.epub");
        QVERIFY(b.write(in));
        const QString out = work.filePath("book.pdf");
        const Run one = run(options + QStringList{in, out});
        QCOMPARE(one.code, 0);
        QCOMPARE(readPdf(out).page_layout, layout);
        QVERIFY(QDir(work.path()).mkdir("batch"));
        const Run batch = run(options + QStringList{"-o", work.filePath("batch"), in});
        QCOMPARE(batch.code, 0);
        // The batch form is given a folder, not a file name; the PDF is named after the title
        // "Sides", not after book.epub.
        QCOMPARE(readPdf(work.filePath("batch/Sides.pdf")).page_layout, layout);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("one argument") << QStringList{"a.epub"};
        QTest::newRow("three arguments") << QStringList{"a.epub", "b.pdf", "c"};
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.epub", "b.pdf"};
        QTest::newRow("meta without book") << QStringList{"--meta"};
        QTest::newRow("unknown layout") << QStringList{"--layout", "double", "a.epub", "b.pdf"};
        // The option comes last, with nothing after it to take as its value.
        QTest::newRow("layout without a value") << QStringList{"a.epub", "b.pdf", "--layout"};
        QTest::newRow("layout with meta") << QStringList{"--layout", "single", "--meta", "a.epub"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // The files named in these rows are not created by the tests. Status 2 instead of the 1
        // for a missing book shows that the arguments are judged before any file is opened.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("Usage:"));
        // The usage text of an error belongs on standard error, while --help prints its text on
        // standard output.
        QVERIFY(r.out.isEmpty());
    }

    // Pictures that only Qt Gui's readers decode come through the module
    // that the converter loads when a book has them; it does not load Qt
    // Gui when it starts.
    void otherFormatsThroughTheModule()
    {
        // The bytes are BMP although the members are named .jpg, so the conversion has to go by
        // the content.
        const QByteArray a = imageBytes(testImage(30, 40, 1), "BMP");
        const QByteArray b = imageBytes(testImage(30, 40, 2, QImage::Format_Grayscale8), "BMP");
        EpubBuilder book;
        book.add("a.jpg", a).add("b.jpg", b).add("content.opf", makeOpf({"a.jpg", "b.jpg"}));
        const QString in = dir_.filePath("bitmaps.epub");
        QVERIFY(book.write(in));
        const QString out = dir_.filePath("bitmaps.pdf");
        const Run r = run({in, out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const PdfReadback pdf = readPdf(out);
        QCOMPARE(pdf.pages.size(), 2);
        QCOMPARE(pdf.pages[0].color_space, QStringLiteral("/DeviceRGB"));
        QCOMPARE(pdf.pages[1].color_space, QStringLiteral("/DeviceGray"));
        // 30 by 40 pixels with three bytes each make 3600 bytes.
        QCOMPARE(pdf.pages[0].decoded.size(), 30 * 40 * 3);

#ifdef Q_OS_LINUX
        // The conversion has been checked by now, so a system without readelf skips only the look
        // at the linked libraries.
        const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
        if (readelf.isEmpty())
            QSKIP("readelf is missing");
        const Run elf = run_program(readelf, {"-d", program_});
        QCOMPARE(elf.code, 0);
        // Finding Qt Core shows that the listing does name linked libraries, which gives the
        // absence of Qt Gui on the next line its meaning.
        QVERIFY2(elf.out.contains("libQt6Core"), qPrintable(elf.out));
        QVERIFY2(!elf.out.contains("libQt6Gui"), qPrintable(elf.out));
#endif
    }

    void helpAndVersion()
    {
        const Run help = run({"--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains("BOOK.epub"));
        QVERIFY(help.out.contains("-v, --verbose"));
        const Run version = run({"--version"});
        QCOMPARE(version.code, 0);
        // The number is written out here, so it has to be changed together with the converter's
        // version.
        QVERIFY(version.out.contains("1.0.1.44"));
    }
};

// The class is defined in this source file, so its generated meta-object code is included after
// it; without that include the program would not link.
QTEST_MAIN(TestEngineCli)
#include "test_engine_cli.moc"

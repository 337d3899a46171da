// The command line's batch form: -o FOLDER BOOK.epub...
#include "epubbuilder.h"
#include "largebook.h"
#include "portable.h"
#include "progress_line.h"
#include "programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <signal.h>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Runs `program` with a terminal of `columns` columns as its standard
// output and error; returns all it wrote there, or an empty array when it
// did not end within two minutes.
QByteArray run_on_terminal(const QString &program, const QStringList &args, int columns, int *code)
{
    QList<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString &arg : args)
        bytes << arg.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return QByteArray();
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        pollfd fd{terminal, POLLIN, 0};
        if (poll(&fd, 1, 1000) < 0 || waited.elapsed() > 120000)
            break;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, int(n));
        else if (n == 0 || (fd.revents & (POLLHUP | POLLERR)))
            break;  // the program has ended and closed the terminal (EIO)
    }
    int status = 0;
    if (waited.elapsed() > 120000) {
        ::kill(pid, SIGKILL);
        out.clear();
    }
    waitpid(pid, &status, 0);
    close(terminal);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
#endif

}  // namespace

class TestCliBatch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString program_;

    using Run = ProgramRun;

    Run run(const QStringList &args) { return run_program(program_, args); }

    // A book of two pages `width` points wide, which tell its PDF apart.
    QString book(const QString &name, const QString &title, int width = 30)
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", imageBytes(testImage(width, 40, 1), "JPG"));
        b.add("OEBPS/b.jpg", imageBytes(testImage(width, 40, 2), "JPG"));
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, title));
        const QString path = dir_.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return b.write(path) ? path : QString();
    }

    // A book that keeps its converter busy for a while.
    QString longBook(const QString &name)
    {
        const QString path = dir_.filePath(name);
        if (QFileInfo::exists(path))
            return path;
        return writeLargeBook(path, 40) ? path : QString();
    }

    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString folder(const QString &name)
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
        program_ = program_file(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"));
        QVERIFY2(QFileInfo(program_).isExecutable(), "vellumark-convert is not built");
    }

    void convertsEveryBook()
    {
        const QString out = folder("out");
        const QString moon = book("moon.epub", "Moon: Volume 1?");
        const QString untitled = book("Sun Book.epub", QString());
        const QString again = book("moon-again.epub", "Moon: Volume 1?");

        const Run r = run({"-o", out, moon, untitled, again});
        QCOMPARE(r.code, 0);
        const QDir o(out);
        QCOMPARE(r.lines(), QStringList({
                              "[1/3] " + moon + " -> " + o.filePath("Moon_ Volume 1.pdf"),
                              "[2/3] " + untitled + " -> " + o.filePath("Sun Book.pdf"),
                              "[3/3] " + again + " -> " + o.filePath("Moon_ Volume 1(1).pdf"),
                          }));
        QCOMPARE(readPdf(o.filePath("Sun Book.pdf")).pages.size(), 2);
        QCOMPARE(o.entryList(QDir::Files | QDir::Hidden).size(), 3);

        // The long form, and a second batch numbering on.
        const Run second = run({"--output", out, moon});
        QCOMPARE(second.code, 0);
        QCOMPARE(second.lines(), QStringList({"[1/1] " + moon + " -> " + o.filePath("Moon_ Volume 1(2).pdf")}));
    }

    void failedBookExitsOne_data()
    {
        // Lines come in the books' order however many convert at once.
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one at a time") << "1";
        QTest::newRow("three at once") << "3";
    }
    void failedBookExitsOne()
    {
        QFETCH(QString, jobs);
        const QString out = folder("failing");
        const QString good = book("good.epub", "Good");
        const QString bad = dir_.filePath("bad.epub");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        const QString missing = dir_.filePath("missing.epub");
        EpubBuilder empty;
        empty.add("OEBPS/content.opf", makeOpf({}, "Empty"));
        const QString pageless = dir_.filePath("pageless.epub");
        QVERIFY(empty.write(pageless));

        const Run r = run({"-j", jobs, "-o", out, bad, good, missing, pageless});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines().size(), 4);
        QVERIFY2(r.lines().at(0).startsWith("[1/4] " + bad + " failed: "), qPrintable(r.lines().at(0)));
        QVERIFY(r.lines().at(0).contains("ZIP archive"));
        QCOMPARE(r.lines().at(1), "[2/4] " + good + " -> " + QDir(out).filePath("Good.pdf"));
        QCOMPARE(r.lines().at(2), "[3/4] " + missing + " failed: No such file");
        // The window's wording.
        QCOMPARE(r.lines().at(3), "[4/4] " + pageless +
                                      " failed: No PDF was written: the book has no pictures or PDF page files to "
                                      "make pages from");
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({"Good.pdf"}));
    }

    // Four at once, two of them with records that do not stop them: each
    // warning names its book's file (the lines of books running side by
    // side interleave) and none is called an error.
    void warningsNameTheirBook()
    {
        const QString out = folder("warnings");
        QStringList books;
        for (int n = 0; n < 4; ++n) {
            EpubBuilder b;
            b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, n), "JPG"));
            QByteArray second = imageBytes(testImage(60, 80, n + 10), "JPG");
            // The second and the fourth book: a picture cut short.
            if (n % 2 == 1)
                second.chop(200);
            b.add("OEBPS/b.jpg", second);
            b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, QStringLiteral("Book %1").arg(n)));
            books << dir_.filePath(QStringLiteral("warn%1.epub").arg(n));
            QVERIFY(b.write(books.last()));
        }
        const Run r = run({"-j", "4", "-o", out, books[0], books[1], books[2], books[3]});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines().size(), 4);
        const QStringList err = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(err.size(), 2);
        QStringList named;
        for (const QString &line : err) {
            QVERIFY2(line.startsWith("warning: "), qPrintable(line));
            QVERIFY2(!line.contains("vellumark-"), qPrintable(line));
            for (const QString &book : books) {
                if (line.startsWith("warning: " + shown_path(book) + ": OEBPS/b.jpg: "))
                    named << book;
            }
        }
        std::sort(named.begin(), named.end());
        QCOMPARE(named, QStringList({books[1], books[3]}));
    }

    void missingFolderIsAnError_data()
    {
        QTest::addColumn<bool>("isFile");
        QTest::newRow("missing") << false;
        QTest::newRow("a file") << true;
    }

    void missingFolderIsAnError()
    {
        QFETCH(bool, isFile);
        const QString target = dir_.filePath("no-such-folder");
        QFile::remove(target);
        if (isFile) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const Run r = run({"-o", target, book("x.epub", "X")});
        QCOMPARE(r.code, 2);
        QVERIFY(r.lines().isEmpty());
        QVERIFY2(r.err.contains("Output folder does not exist: " + target), qPrintable(r.err));
        QCOMPARE(QFileInfo(target).isDir(), false);  // never created
    }

    // A library run as it is run again after an interruption: every book
    // under the folder, at any depth and in name order (files and folders
    // among each other), with two volumes of one title, two at a time; the
    // second run skips them all, the third converts the one whose PDF has
    // gone, under the name it had. Nothing is drawn on standard error when
    // it is not a terminal.
    void libraryFolderRunAgain()
    {
        const QString lib = folder("library");
        const QString out = folder("library-out");
        const QString alpha = book("library/alpha.EPUB", "Alpha", 31);
        const QString vol2 = book("library/Series/Vol 2.epub", "Series", 32);
        const QString vol10 = book("library/Series/Vol 10.epub", "Series", 33);
        const QString omega = book("library/Series/Vol 3 extras/Omega.epub", "Omega", 34);
        QFile notes(lib + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        const QDir o(out);
        const QStringList books{alpha, vol2, omega, vol10};
        const QStringList pdfs{o.filePath("Alpha.pdf"), o.filePath("Series.pdf"), o.filePath("Omega.pdf"),
                               o.filePath("Series(1).pdf")};
        const QList<int> widths{31, 32, 34, 33};
        const QStringList args{"-j", "2", "--skip-existing", "-o", out, lib};

        // Each book's line, with its PDF in `form`.
        const auto lines = [&](const QString &form) {
            QStringList expected;
            for (int i = 0; i < 4; ++i)
                expected << QStringLiteral("[%1/4] ").arg(i + 1) + books.at(i) + form.arg(pdfs.at(i));
            return expected;
        };
        const QStringList converted = lines(" -> %1");

        const Run first = run(args);
        QCOMPARE(first.code, 0);
        QCOMPARE(first.lines(), converted);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(readPdf(pdfs.at(i)).pages.value(0).width, widths.at(i));
        QCOMPARE(filesIn(out).size(), 4);
        QVERIFY2(first.err.isEmpty(), qPrintable(first.err));

        const Run second = run(args);
        QCOMPARE(second.code, 0);
        QStringList skipped = lines(" skipped: %1 exists");
        QCOMPARE(second.lines(), skipped);
        QCOMPARE(filesIn(out).size(), 4);

        QVERIFY(QFile::remove(pdfs.at(3)));
        const Run third = run(args);
        QCOMPARE(third.code, 0);
        skipped[3] = converted.at(3);
        QCOMPARE(third.lines(), skipped);
        QCOMPARE(readPdf(pdfs.at(3)).pages.value(0).width, 33);
        QCOMPARE(filesIn(out).size(), 4);
    }

    void optionErrorsAreUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        for (const char *jobs : {"0", "-1", "x", "", "257", "1.5"})
            QTest::newRow(qPrintable(QStringLiteral("-j '%1'").arg(jobs)))
                << QStringList{"-j", jobs, "-o", "OUT", "book.epub"} << "-j takes a number of books from 1 to 256";
        QTest::newRow("-j without -o") << QStringList{"-j", "2", "book.epub", "out.pdf"} << "go with -o FOLDER";
        QTest::newRow("--skip-existing without -o") << QStringList{"--skip-existing", "book.epub", "out.pdf"}
                                                    << "go with -o FOLDER";
    }
    void optionErrorsAreUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString out = folder("usage");
        args.replaceInStrings(QRegularExpression("^OUT$"), out);
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(filesIn(out).isEmpty());
    }

    void interruptedBatchCleansUp_data()
    {
        QTest::addColumn<int>("how");  // a Stop
#if defined(Q_OS_WIN)
        QTest::newRow("Ctrl+Break") << int(Stop::Interrupt);
#else
        QTest::newRow("SIGINT") << int(Stop::Interrupt);
        QTest::newRow("SIGTERM") << int(Stop::Terminate);
#endif
    }
    void interruptedBatchCleansUp()
    {
        // Two long books at once and a third waiting; the signal comes when
        // both conversions have their temporary folders.
        QFETCH(int, how);
        if (under_wine())
            QSKIP(NO_CONSOLE_STOP);
        const QString first = longBook("long1.epub");
        const QString second = longBook("long2.epub");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const QString waiting = book("waiting.epub", "Waiting");
        QTemporaryDir tmp;
        const QString out = folder("interrupted");
        const Run r = run_interrupted(program_, {"-j", "2", "-o", out, first, second, waiting}, tmp.path(), 2, Stop(how));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, "[1/3] " + first + " cancelled\n[2/3] " + second + " cancelled\n");
        QVERIFY2(r.err.contains("Stopped: 3 of 3 books not converted"), qPrintable(r.err));
        QVERIFY(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(filesIn(out).isEmpty());
    }

    // Two runs that start together, as runners on two machines writing into
    // one shared folder do, over books that all have one title: each book
    // has its own PDF at the name its run printed, whole, and none was
    // replaced by another. Renames are slowed down (slow_rename.cpp) so that
    // the runs race for the same names every time.
    void runsSideBySideLoseNothing()
    {
        const QString out = folder("shared");
        QList<QStringList> lists(2);
        QHash<QString, int> width_of;
        for (int run = 0; run < 2; ++run) {
            for (int i = 0; i < 6; ++i) {
                const int width = 40 + run * 10 + i;
                const QString path = book(QStringLiteral("same/%1-%2.epub").arg(run).arg(i), "Same Title", width);
                QVERIFY(!path.isEmpty());
                lists[run] << path;
                width_of.insert(path, width);
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef VM_SLOW_RENAME
        // Both runs then reach the rename of a name they both found free.
        env.insert("LD_PRELOAD", VM_SLOW_RENAME);
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
#endif
        QList<QProcess *> runs;
        for (const QStringList &list : lists) {
            auto *p = new QProcess(this);
            p->setProcessEnvironment(env);
            p->setProgram(program_);
            p->setArguments(QStringList{"-j", "2", "-o", out} + list);
            runs << p;
        }
        for (QProcess *p : runs)
            p->start();
        QHash<QString, QString> book_of;
        for (QProcess *p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
            const QStringList lines =
                lf_lines(QString::fromUtf8(p->readAllStandardOutput())).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 6);
            for (const QString &line : lines) {
                const QStringList parts = line.mid(line.indexOf(' ') + 1).split(" -> ");
                QCOMPARE(parts.size(), 2);
                QVERIFY2(!book_of.contains(parts.at(1)), qPrintable(parts.at(1) + " printed twice"));
                book_of.insert(parts.at(1), parts.at(0));
            }
            delete p;
        }
        QCOMPARE(book_of.size(), 12);
        QCOMPARE(filesIn(out).size(), 12);  // no staging file left
        for (auto it = book_of.cbegin(); it != book_of.cend(); ++it) {
            const PdfReadback pdf = readPdf(it.key());
            QVERIFY2(pdf.ok, qPrintable(it.key() + ": " + pdf.error));
            QCOMPARE(pdf.pages.size(), 2);
            QCOMPARE(pdf.pages.at(0).width, width_of.value(it.value()));
        }
    }

    void progressText_data()
    {
        QTest::addColumn<QList<RunningBook>>("books");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("text");
        QTest::newRow("one book") << QList<RunningBook>{{2, "Title", 45}} << 80 << "[2/5] Title  45 %";
        QTest::newRow("pages not known yet") << QList<RunningBook>{{2, "Title", -1}} << 80 << "[2/5] Title";
        QTest::newRow("two at once") << QList<RunningBook>{{2, "A", 100}, {3, "B", 0}} << 80
                                     << "[2/5] A  100 %   [3/5] B  0 %";
        QTest::newRow("line breaks in a title") << QList<RunningBook>{{1, " One\n\tTwo ", 5}} << 80
                                                << "[1/5] One Two  5 %";
        // The last column stays free: a full row would move the cursor on.
        // The percentage always shows; the title gives way.
        QTest::newRow("no room for the title") << QList<RunningBook>{{2, "Title", 45}} << 12 << "[2/5] 45 %";
        QTest::newRow("title shortened") << QList<RunningBook>{{2, "A longer title", 45}} << 20
                                         << QString::fromUtf8("[2/5] A long…  45 %");
        QTest::newRow("wide characters take two columns")
            << QList<RunningBook>{{1, QString::fromUtf8("手紙手紙手紙"), 7}} << 21
            << QString::fromUtf8("[1/5] 手紙手紙…  7 %");
        QTest::newRow("never half a wide character")
            << QList<RunningBook>{{1, QString::fromUtf8("手紙手紙手紙"), 7}} << 20
            << QString::fromUtf8("[1/5] 手紙手…  7 %");
        QTest::newRow("combining marks take none")
            << QList<RunningBook>{{1, QString::fromUtf8("Cafe\u0301s"), 7}} << 17
            << QString::fromUtf8("[1/5] Cafe\u0301s  7 %");
        QTest::newRow("characters beyond the first plane")
            << QList<RunningBook>{{1, QString::fromUtf8("\U0001F600\U0001F600x"), 7}} << 16
            << QString::fromUtf8("[1/5] \U0001F600…  7 %");
        // Three at once in a narrow terminal: each keeps its percentage, the
        // short title stays whole, the long ones share what is left.
        QTest::newRow("every running book's percentage")
            << QList<RunningBook>{{1, "A long title of the first book", 10}, {2, "Short", 20},
                                  {3, "The third book of the batch", 30}}
            << 60 << QString::fromUtf8("[1/5] A lon…  10 %   [2/5] Short  20 %   [3/5] The t…  30 %");
        QTest::newRow("a title without a percentage yet")
            << QList<RunningBook>{{1, "Title", -1}, {2, "Another title", 50}} << 32
            << QString::fromUtf8("[1/5] Title   [2/5] Anot…  50 %");
        // Narrower than the numbers themselves: they come closer together,
        // so that four books at once still show in 40 columns.
        const QList<RunningBook> four = {{1, "a", 57}, {2, "b", 40}, {3, "c", 55}, {4, "d", 12}};
        QTest::newRow("four at once in 40 columns") << four << 40 << "[1/5] 57% [2/5] 40% [3/5] 55% [4/5] 12%";
        QTest::newRow("two blanks apart") << four << 43 << "[1/5] 57%  [2/5] 40%  [3/5] 55%  [4/5] 12%";
        QTest::newRow("without the total") << four << 33 << "[1] 57% [2] 40% [3] 55% [4] 12%";
        QTest::newRow("a book without a percentage, closer")
            << QList<RunningBook>{{1, "a", 57}, {2, "b", -1}, {3, "c", 55}, {4, "d", 12}} << 40
            << "[1/5] 57%  [2/5]  [3/5] 55%  [4/5] 12%";
        // Too narrow even for that: as many books as fit, never half a one.
        QTest::newRow("too narrow for the numbers")
            << QList<RunningBook>{{1, "a", 100}, {2, "b", 100}, {3, "c", 100}} << 20
            << QString::fromUtf8("[1] 100% [2] 100% …");
        QTest::newRow("too narrow for one book") << QList<RunningBook>{{1, "a", 100}} << 8 << "[1] 100";
    }
    void progressText()
    {
        QFETCH(QList<RunningBook>, books);
        QFETCH(int, columns);
        QFETCH(QString, text);
        QCOMPARE(progress_text(books, 5, columns), text);
    }

    // On a terminal the line shows the book being converted and how far it
    // has come, each time over the one before it, never wider than the
    // terminal, and is gone before each book's line, before each warning,
    // and at the end.
    void progressOnATerminal()
    {
#ifndef Q_OS_LINUX
        QSKIP("runs the program on a pseudo-terminal");
#else
        const QString title = QString::fromUtf8("手紙 Letters from a long journey home");
        const QString long_path = dir_.filePath("pages.epub");
        if (!QFileInfo::exists(long_path)) {
            EpubBuilder b;
            b.addContainer();
            QStringList hrefs;
            const QByteArray picture = imageBytes(testImage(30, 40, 1), "JPG");
            for (int i = 0; i < 400; ++i) {
                hrefs << QStringLiteral("p%1.jpg").arg(i);
                b.add("OEBPS/" + hrefs.last(), picture + QByteArray::number(i));
            }
            b.add("OEBPS/content.opf", makeOpf(hrefs, title));
            QVERIFY(b.write(long_path));
        }
        const QString small = book("small.epub", "Small");
        EpubBuilder warns;
        warns.addContainer();
        warns.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
        warns.add("OEBPS/cut.jpg", imageBytes(testImage(60, 80, 2), "JPG").chopped(200));
        warns.add("OEBPS/content.opf", makeOpf({"a.jpg", "cut.jpg"}, "Cut"));
        const QString cut = dir_.filePath("cut.epub");
        QVERIFY(warns.write(cut));
        const QString out = folder("terminal");
        int code = -1;
        const QString shown =
            QString::fromUtf8(run_on_terminal(program_, {"-o", out, long_path, small, cut}, 40, &code));
        QCOMPARE(code, 0);
        // In 39 columns, with the percentage.
        QVERIFY2(shown.contains(QRegularExpression(QString::fromUtf8("\r\\[1/3\\] 手紙 Letters from a long [^\r]*…  \\d+ %"))),
                 qPrintable(shown));
        // Percentages, where the title leaves room for them.
        int columns = -1;
        const QString narrow = QString::fromUtf8(run_on_terminal(program_, {"-o", folder("terminal2"), long_path}, 80, &columns));
        QCOMPARE(columns, 0);
        QVERIFY2(narrow.contains(QRegularExpression(QStringLiteral("\\[1/1\\] 手紙 Letters from a long journey home  \\d+ %"))),
                 qPrintable(narrow));
        // Every piece drawn fits a row of 40 columns.
        for (const QString &piece : shown.split(QRegularExpression("[\\r\\n]"), Qt::SkipEmptyParts)) {
            if (piece.startsWith("[1/3] 手紙"))
                QVERIFY2(display_columns(piece) <= 39, qPrintable(piece));
        }
        // The books' lines and the warning stand alone, each at the start of
        // its row, and nothing is left after the last. (The warning of the
        // third book may come before the second book's line.)
        QStringList rows = shown.split("\r\n");
        QCOMPARE(rows.takeLast(), QString());
        QStringList shows;
        for (const QString &row : rows) {
            // What the row shows: the text after its last return.
            shows << row.mid(row.lastIndexOf('\r') + 1);
        }
        const QStringList expected{
            "[1/3] " + long_path + " -> " + QDir(out).filePath(QString::fromUtf8("手紙 Letters from a long journey home.pdf")),
            "[2/3] " + small + " -> " + QDir(out).filePath("Small.pdf"),
            "warning: " + cut + ": OEBPS/cut.jpg: The picture ",
            "[3/3] " + cut + " -> " + QDir(out).filePath("Cut.pdf"),
        };
        QCOMPARE(shows.size(), expected.size());
        for (const QString &start : expected) {
            const auto row = std::find_if(shows.cbegin(), shows.cend(),
                                          [&](const QString &text) { return text.startsWith(start); });
            QVERIFY2(row != shows.cend(), qPrintable(start + " does not start a row of:\n" + rows.join('\n')));
        }
        QVERIFY(shows.indexOf(QRegularExpression("^\\[1/3\\].*")) < shows.indexOf(QRegularExpression("^\\[2/3\\].*")));
#endif
    }

    void folderWithoutBooksIsUsage()
    {
        const Run r = run({"-o", folder("empty")});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("-o FOLDER takes one or more BOOK.epub"));
    }
};

QTEST_MAIN(TestCliBatch)
#include "test_cli_batch.moc"

// The program run as a child process, its window driven by a probe inside
// its event loop: closing while idle and in the middle of a large book, and
// books given on the command line ("Open with"), and later starts that hand
// their books to the window that runs.
#include "epubbuilder.h"
#include "filefaults.h"
#include "largebook.h"
#include "portable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What a run left in the temporary area. On Windows the one window's lock
// file lies there too (elsewhere in the runtime folder): it is the
// program's own, kept for the next start, not a leftover.
QStringList leftovers_in(const QString &tmp)
{
    QStringList left = entries(tmp);
#if defined(Q_OS_WIN)
    left.removeIf([](const QString &name) {
        return name.startsWith(QLatin1String("vellumark-")) && name.endsWith(QLatin1String(".lock"));
    });
#endif
    return left;
}

void small_book(const QString &path)
{
    EpubBuilder b;
    b.addContainer();
    b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
    b.add("OEBPS/content.opf", makeOpf({"a.jpg"}, QFileInfo(path).completeBaseName()));
    QVERIFY(b.write(path));
}

struct Outcome {
    bool finished = false;
    int code = -1;
    QString output;
    qint64 close_ms = -1;  // from "closing" to the end of the process
};

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString home_;
    QString out_;
    QString tmp_;
    QString books_;
    QString runtime_;

    QProcessEnvironment environment(const QString &action) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        set_home(env, home_);
        set_temp_area(env, tmp_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VM_PROBE"), action);
        return env;
    }

    // (Every program here is read in text mode: "\n" line ends on Windows
    // too.)
    // Starts the probe program with "serve" in the background; `expect`
    // and `away` as the probe takes them.
    void start_serving(QProcess &p, const QString &expect, bool away, const QStringList &args = {})
    {
        QProcessEnvironment env = environment(QStringLiteral("serve"));
        env.insert(QStringLiteral("VM_PROBE_EXPECT"), expect);
        if (away)
            env.insert(QStringLiteral("VM_PROBE_AWAY"), QStringLiteral("1"));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VM_PROBE_PROGRAM), args, QIODevice::ReadWrite | QIODevice::Text);
    }

    // Waits until `p` has printed `line` or has ended; false (and `p`
    // killed) when neither happens within two minutes.
    static bool wait_for_line(QProcess &p, QByteArray &output, const QByteArray &line)
    {
        QElapsedTimer total;
        total.start();
        while (!output.contains(line + '\n') && total.elapsed() < 120000) {
            if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
                break;
            p.waitForReadyRead(50);
            output += p.readAll();
        }
        output += p.readAll();
        return output.contains(line + '\n');
    }

    // What the later start logs when the window never saw its connection.
    static constexpr const char *WINE_LOST_CONNECTION =
        "Failed to share one window with other starts: the running window did not answer";

    // Reads two serving starts until both show a window (true), or one of
    // them ends or two minutes pass (false).
    static bool two_windows(QProcess &one, QByteArray &one_output, QProcess &two, QByteArray &two_output)
    {
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 120000) {
            if (one_output.contains("ready\n") && two_output.contains("ready\n"))
                return true;
            if (one.state() == QProcess::NotRunning || two.state() == QProcess::NotRunning)
                return false;
            one.waitForReadyRead(25);
            one_output += one.readAll();
            two.waitForReadyRead(25);
            two_output += two.readAll();
        }
        return false;
    }

    // Waits for `p` to end (it may have ended), within two minutes; its
    // exit code, -1 when it crashed or had to be killed.
    static int finish(QProcess &p, QByteArray &output)
    {
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            output += p.readAll();
            return -1;
        }
        output += p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The program itself (no probe) started with `args` in `cwd`, as a file
    // manager starts it; its exit code, -1 when it did not end by itself.
    int run_program(const QStringList &args, const QString &cwd, QByteArray &output, qint64 *ms = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = environment(QString());
        env.remove(QStringLiteral("VM_PROBE"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(VM_PROGRAM), args, QIODevice::ReadWrite | QIODevice::Text);
        if (!p.waitForStarted())
            return -1;
        const int code = finish(p, output);
        if (ms)
            *ms = clock.elapsed();
        return code;
    }

    QString log_text() const
    {
        QString text;
        const QDir confdir(QDir(home_).filePath(QStringLiteral(".TallowmereVellumark")));
        for (const QString &name : confdir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile f(confdir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }

    // A staging file `name` in the output folder that a killed run left a
    // minute ago, cut short; empty when it cannot be made.
    QString old_partial(const QString &name) const
    {
        const QString partial = QDir(out_).filePath(name);
        QFile part(partial);
        if (!part.open(QIODevice::WriteOnly) || part.write("%PDF-1.4 cut short") < 0)
            return QString();
        part.close();
        return set_age(partial, 60) ? partial : QString();
    }

    QString config_path() const
    {
        return QDir(home_).filePath(QStringLiteral(".TallowmereVellumark/config"));
    }

    // Runs the program with the probe's `action` and `args`, in `cwd`.
    Outcome run(const QString &action, const QStringList &args, const QString &cwd = QString())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setProcessEnvironment(environment(action));
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(QStringLiteral(VM_PROBE_PROGRAM), args, QIODevice::ReadWrite | QIODevice::Text);
        Outcome o;
        if (!p.waitForStarted())
            return o;
        QElapsedTimer total;
        total.start();
        QElapsedTimer closing;
        QByteArray output;
        while (p.state() != QProcess::NotRunning && total.elapsed() < 120000) {
            p.waitForReadyRead(50);
            output += p.readAll();
            if (!closing.isValid() && output.contains("closing\n"))
                closing.start();
        }
        output += p.readAll();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            o.output = QString::fromUtf8(output);
            return o;
        }
        o.finished = true;
        o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.output = QString::fromUtf8(output);
        if (closing.isValid())
            o.close_ms = closing.elapsed();
        return o;
    }

    static QStringList listed(const QString &output)
    {
        QStringList books;
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            // (The window lists a book by its native path: backslashes on
            // Windows.)
            if (line.startsWith(QStringLiteral("book: ")))
                books.append(QDir::fromNativeSeparators(line.mid(6)));
        }
        return books;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        home_ = work_.filePath(QStringLiteral("home"));
        out_ = work_.filePath(QStringLiteral("out"));
        tmp_ = work_.filePath(QStringLiteral("tmp"));
        books_ = work_.filePath(QStringLiteral("books"));
        runtime_ = work_.filePath(QStringLiteral("runtime"));
        for (const QString &dir : {home_, out_, tmp_, books_, runtime_})
            QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString confdir = QDir(home_).filePath(QStringLiteral(".TallowmereVellumark"));
        QVERIFY(QDir().mkpath(confdir));
        QFile config(QDir(confdir).filePath(QStringLiteral("config")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"app_language": "language_en", "outputpath": "%1"})").arg(out_).toUtf8());
    }

    void closeWhileIdle()
    {
        const Outcome o = run(QStringLiteral("close-idle"), {});
        QVERIFY2(o.finished, qPrintable(o.output));
        QVERIFY2(o.code == 0, qPrintable(o.output));
        QVERIFY2(o.output.contains(QStringLiteral("closing")), qPrintable(o.output));
    }

    // At start the program removes what an ended run left behind: its
    // temporary folder and the partial PDF in the output folder.
    void leftoversRemovedAtStart()
    {
        const QString stale_folder = QDir(tmp_).filePath(QStringLiteral("vellumark-Ab12Cd"));
        QVERIFY(QDir().mkpath(stale_folder + QStringLiteral("/OEBPS")));
        QFile owner(stale_folder + QStringLiteral("/.owner"));
        QVERIFY(owner.open(QIODevice::WriteOnly));
        owner.close();
        const QString partial = old_partial(QStringLiteral(".vellumark-0badf00d.part"));
        QVERIFY(!partial.isEmpty());
        QVERIFY(set_age(owner.fileName(), 60));

        const Outcome o = run(QStringLiteral("close-idle"), {});
        QVERIFY2(o.finished && o.code == 0, qPrintable(o.output));
        QCOMPARE(leftovers_in(tmp_), QStringList());
        QCOMPARE(entries(out_), QStringList());
    }

    // The window closes while a large book converts: the book in hand is
    // cancelled, nothing is left in the output folder or the temporary area.
    void closeDuringRun()
    {
        const QString large = QDir(books_).filePath(QStringLiteral("large.epub"));
        QVERIFY(writeLargeBook(large, 40));
        const Outcome o = run(QStringLiteral("close-run"), {large});
        QFile::remove(large);
        QVERIFY2(o.finished, qPrintable(o.output));
        QVERIFY2(o.output.contains(QStringLiteral("started")), qPrintable(o.output));
        QVERIFY2(o.close_ms >= 0, qPrintable(o.output));
        qInfo("the program ended %lld ms after the close", o.close_ms);
        QVERIFY2(o.code == 0, qPrintable(o.output));
        QCOMPARE(entries(out_), QStringList());
        QCOMPARE(leftovers_in(tmp_), QStringList());
    }

    // "Open with": existing EPUB files among the arguments are listed in
    // their order; everything else is ignored.
    void openWith()
    {
        const QDir books(books_);
        const QString a = books.filePath(QStringLiteral("a.epub"));
        const QString caps = books.filePath(QStringLiteral("Caps.EPUB"));
        const QString rel = books.filePath(QStringLiteral("relative.epub"));
        // A name that no single-byte code page holds.
        const QString japanese = QString::fromUtf8("\xe6\xbc\xab\xe7\x94\xbb \xf0\x9f\x93\x9a.epub");
        small_book(a);
        small_book(caps);
        small_book(rel);
        small_book(books.filePath(japanese));
        QFile text(books.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a book");
        text.close();
        QVERIFY(books.mkpath(QStringLiteral("folder.epub")));

        const Outcome o = run(QStringLiteral("list"),
                              {QStringLiteral("--option"), a, books.filePath(QStringLiteral("missing.epub")),
                               text.fileName(), books.filePath(QStringLiteral("folder.epub")), caps,
                               QStringLiteral("relative.epub"), QStringLiteral("https://example.org/b.epub"), a,
                               japanese},
                              books_);
        QVERIFY2(o.finished, qPrintable(o.output));
        QVERIFY2(o.code == 0, qPrintable(o.output));
        QCOMPARE(listed(o.output), (QStringList{a, caps, rel, books.filePath(japanese)}));
    }

    // "Open with" on more books while the window is open: the later start
    // hands them over and ends, before it writes settings or a log record
    // and before it cleans up anything; the window lists them as one
    // batch. A relative argument counts from the later start's folder.
    void laterStartHandsOverBooks()
    {
        const QDir books(books_);
        const QString a = books.filePath(QStringLiteral("later a.epub"));
        const QString b = books.filePath(QStringLiteral("later b.epub"));
        small_book(a);
        small_book(b);

        QProcess first;
        QByteArray first_output;
        start_serving(first, QStringLiteral("2"), false);
        QVERIFY2(wait_for_line(first, first_output, "ready"), first_output.constData());

        // What a start that goes on would touch: the settings (rewritten at
        // every start), the log, a killed run's staging file.
        QFile config(config_path());
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray settings =
            QStringLiteral(R"({"app_language": "language_en", "outputpath": "%1", "kept": 1})").arg(out_).toUtf8();
        config.write(settings);
        config.close();
        const QString partial = old_partial(QStringLiteral(".vellumark-0fade0ff.part"));
        QVERIFY(!partial.isEmpty());
        const int starts = int(log_text().count(QStringLiteral("Program start.")));

        QByteArray second_output;
        qint64 ms = -1;
        const int code = run_program({a, QStringLiteral("later b.epub")}, books_, second_output, &ms);
        qInfo("the later start ended after %lld ms", ms);
        QVERIFY2(code == 0, second_output.constData());

        const int first_code = finish(first, first_output);
        QVERIFY2(first_code == 0, first_output.constData());
        QVERIFY2(!first_output.contains("timeout"), first_output.constData());
        QCOMPARE(listed(QString::fromUtf8(first_output)), (QStringList{a, b}));

        QVERIFY(config.open(QIODevice::ReadOnly));
        QCOMPARE(config.readAll(), settings);
        config.close();
        QVERIFY(QFile::exists(partial));
        QFile::remove(partial);
        QCOMPARE(int(log_text().count(QStringLiteral("Program start."))), starts);
    }

    // A later start without books brings the window to the front: shown
    // again when minimised, and the active window again.
    void laterStartWithoutBooksRaisesWindow()
    {
        QProcess first;
        QByteArray first_output;
        start_serving(first, QStringLiteral("front"), true);
        QVERIFY2(wait_for_line(first, first_output, "ready"), first_output.constData());

        QByteArray second_output;
        QCOMPARE(run_program({}, books_, second_output), 0);
        QVERIFY2(wait_for_line(first, first_output, "front"), first_output.constData());
        QCOMPARE(finish(first, first_output), 0);
    }

    // A window killed outright leaves its socket file behind: the next
    // start is the window all the same, and takes later starts' books.
    void staleSocketFromKilledWindow()
    {
        const QString a = QDir(books_).filePath(QStringLiteral("after kill.epub"));
        small_book(a);
        {
            QProcess killed;
            QByteArray output;
            start_serving(killed, QStringLiteral("99"), false);
            QVERIFY2(wait_for_line(killed, output, "ready"), output.constData());
            killed.kill();
            QVERIFY(killed.waitForFinished());
        }
#if !defined(Q_OS_WIN)
        // (On Windows the meeting place is a named pipe, which goes with
        // its process.)
        const QStringList sockets = QDir(runtime_).entryList({QStringLiteral("*.socket")}, QDir::System);
        QCOMPARE(sockets.size(), 1);
#endif

        QProcess first;
        QByteArray first_output;
        start_serving(first, QStringLiteral("1"), false);
        QVERIFY2(wait_for_line(first, first_output, "ready"), first_output.constData());
        QByteArray second_output;
        QCOMPARE(run_program({a}, books_, second_output), 0);
        QCOMPARE(finish(first, first_output), 0);
        QVERIFY2(!first_output.contains("timeout"), first_output.constData());
        QCOMPARE(listed(QString::fromUtf8(first_output)), QStringList{a});
    }

    // Two starts at the same moment, each with a book: one window lists
    // both, the other start hands its book over and ends.
    void twoStartsAtOnce()
    {
        const QString a = QDir(books_).filePath(QStringLiteral("at once a.epub"));
        const QString b = QDir(books_).filePath(QStringLiteral("at once b.epub"));
        small_book(a);
        small_book(b);
        // Under Wine a start that reaches the window's pipe while the window
        // is still making its pipe instances (in QLocalServer::listen) is
        // never seen by the window: it gets no answer and shows a window of
        // its own (seen in 4 of 80 runs, each time exactly then; every later
        // connection was taken). Windows takes such a connection. Under Wine,
        // and for that failure alone, the two starts are made again.
        const int attempts = under_wine() ? 5 : 1;
        for (int attempt = 1;; ++attempt) {
            QProcess one;
            QProcess two;
            start_serving(one, QStringLiteral("2"), false, {a});
            start_serving(two, QStringLiteral("2"), false, {b});
            QByteArray one_output;
            QByteArray two_output;
            if (attempt < attempts && two_windows(one, one_output, two, two_output) &&
                (one_output + two_output).contains(WINE_LOST_CONNECTION)) {
                for (QProcess *p : {&one, &two}) {
                    p->kill();
                    p->waitForFinished();
                }
                qInfo("attempt %d: %s; again", attempt, WINE_LOST_CONNECTION);
                continue;
            }
            QCOMPARE(finish(one, one_output), 0);
            QCOMPARE(finish(two, two_output), 0);
            const QString all = QString::fromUtf8(one_output + two_output);
            QVERIFY2(!all.contains(QStringLiteral("timeout")), qPrintable(all));
            // Exactly one of them showed a window.
            QCOMPARE(int(all.count(QStringLiteral("ready\n"))), 1);
            QStringList books = listed(all);
            books.sort();
            QCOMPARE(books, (QStringList{a, b}));
            return;
        }
    }

    void openWithNothingToOpen()
    {
        const Outcome o = run(QStringLiteral("list"), {QStringLiteral("--help"), work_.path()});
        QVERIFY2(o.finished, qPrintable(o.output));
        QVERIFY2(o.code == 0, qPrintable(o.output));
        QCOMPARE(listed(o.output), QStringList());
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"

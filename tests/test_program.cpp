// The program run as a child process, its window driven by a probe inside
// its event loop: closing while idle and in the middle of a large book, and
// books given on the command line ("Open with").
#include "epubbuilder.h"
#include "filefaults.h"
#include "largebook.h"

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

    // Runs the program with the probe's `action` and `args`, in `cwd`.
    Outcome run(const QString &action, const QStringList &args, const QString &cwd = QString())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_);
        env.insert(QStringLiteral("TMPDIR"), tmp_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VM_PROBE"), action);
        p.setProcessEnvironment(env);
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(QStringLiteral(VM_PROBE_PROGRAM), args);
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
            o.output = QString::fromLocal8Bit(output);
            return o;
        }
        o.finished = true;
        o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.output = QString::fromLocal8Bit(output);
        if (closing.isValid())
            o.close_ms = closing.elapsed();
        return o;
    }

    QStringList listed(const QString &output)
    {
        QStringList books;
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("book: ")))
                books.append(line.mid(6));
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
        const QString partial = QDir(out_).filePath(QStringLiteral(".vellumark-0badf00d.part"));
        QFile part(partial);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("%PDF-1.4 cut short");
        part.close();
        QVERIFY(set_age(owner.fileName(), 60));
        QVERIFY(set_age(partial, 60));

        const Outcome o = run(QStringLiteral("close-idle"), {});
        QVERIFY2(o.finished && o.code == 0, qPrintable(o.output));
        QCOMPARE(entries(tmp_), QStringList());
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
        QCOMPARE(entries(tmp_), QStringList());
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

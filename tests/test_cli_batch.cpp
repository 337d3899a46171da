// The command line's batch form: -o FOLDER BOOK.epub...
#include "epubbuilder.h"
#include "programrun.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestCliBatch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString program_;

    using Run = ProgramRun;

    Run run(const QStringList &args) { return run_program(program_, args); }

    QString book(const QString &name, const QString &title)
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
        b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, title));
        const QString path = dir_.filePath(name);
        return b.write(path) ? path : QString();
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
        program_ = QStringLiteral(VM_BINARY_DIR "/vellumark-convert");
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

    void failedBookExitsOne()
    {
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

        const Run r = run({"-o", out, bad, good, missing, pageless});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines().size(), 4);
        QVERIFY2(r.lines().at(0).startsWith("[1/4] " + bad + " failed: "), qPrintable(r.lines().at(0)));
        QVERIFY(r.lines().at(0).contains("ZIP archive"));
        QCOMPARE(r.lines().at(1), "[2/4] " + good + " -> " + QDir(out).filePath("Good.pdf"));
        QCOMPARE(r.lines().at(2), "[3/4] " + missing + " failed: Cannot open " + missing + ": no such file");
        QCOMPARE(r.lines().at(3), "[4/4] " + pageless + " failed: no output");
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({"Good.pdf"}));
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

    void folderWithoutBooksIsUsage()
    {
        const Run r = run({"-o", folder("empty")});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("-o FOLDER takes one or more BOOK.epub"));
    }
};

QTEST_MAIN(TestCliBatch)
#include "test_cli_batch.moc"

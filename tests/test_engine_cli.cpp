// The command-line converter: exit status, messages and usage.
#include "epubbuilder.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestEngineCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString program_;

    struct Run {
        int code = -1;
        QString out;
        QString err;
    };

    Run run(const QStringList &args)
    {
        QProcess p;
        p.start(program_, args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        program_ = QStringLiteral(VM_BINARY_DIR "/vellumark-convert");
        if (!QFileInfo(program_).isExecutable())
            QSKIP("vellumark-convert is not built");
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
    }

    void noOutputExitsOne_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing input") << "missing.epub" << "no output";
        QTest::newRow("not an epub name") << "book.zip" << "no output";
        QTest::newRow("damaged archive") << "damaged.epub" << "ZIP";
    }
    void noOutputExitsOne()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        QFile f(dir_.filePath("damaged.epub"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        QVERIFY(QFile::copy(dir_.filePath("damaged.epub"), dir_.filePath("book.zip")) || QFileInfo::exists(dir_.filePath("book.zip")));
        const QString out = dir_.filePath("none.pdf");
        const Run r = run({dir_.filePath(input), out});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("one argument") << QStringList{"a.epub"};
        QTest::newRow("three arguments") << QStringList{"a.epub", "b.pdf", "c"};
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.epub", "b.pdf"};
        QTest::newRow("meta without book") << QStringList{"--meta"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("Usage:"));
        QVERIFY(r.out.isEmpty());
    }

    void helpAndVersion()
    {
        const Run help = run({"--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains("BOOK.epub"));
        const Run version = run({"--version"});
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.contains("1.0.1.44"));
    }
};

QTEST_MAIN(TestEngineCli)
#include "test_engine_cli.moc"

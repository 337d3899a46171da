// What ended programs leave behind: a converter killed in the middle of a
// book leaves its temporary folder and its staging file; the next start
// (the cleanup, the command line) removes them, and never the files of a
// program that still runs.
#include "books/leftovers.h"
#include "common/staging.h"
#include "epubbuilder.h"
#include "filefaults.h"
#include "portable.h"
#include "programrun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The files a running conversion holds: its temporary folder and its
// staging file.
struct Held {
    QString temp_folder;
    QString staging;
};

}  // namespace

class TestLeftovers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString program_;
    QString tmp_;   // the temporary area of this test and its children
    QString slow_;  // a book that keeps the converter unpacking for a while

    QString sub(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    QString small_book(const QString &name, const QString &title)
    {
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
        b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, title));
        const QString path = dir_.filePath(name);
        return b.write(path) ? path : QString();
    }

    // Starts the converter on the slow book into `out` and waits until it
    // holds its temporary folder and its staging file. `known` are the
    // temporary folders there before; staging files already in `out` are
    // another converter's.
    std::unique_ptr<QProcess> start_holding(const QString &out, const QStringList &known, Held &held)
    {
        const QStringList known_out = entries(out);
        auto p = std::make_unique<QProcess>();
        p->start(program_, {slow_, QDir(out).filePath(QStringLiteral("book.pdf"))});
        if (!p->waitForStarted())
            return p;
        QElapsedTimer waited;
        waited.start();
        while (p->state() == QProcess::Running && waited.elapsed() < 30000) {
            held = Held();
            for (const QString &name : entries(tmp_)) {
                if (!known.contains(name) && QFileInfo::exists(QDir(tmp_).filePath(name + "/.owner")))
                    held.temp_folder = QDir(tmp_).filePath(name);
            }
            for (const QString &name : entries(out)) {
                if (is_staging_name(name) && !known_out.contains(name))
                    held.staging = QDir(out).filePath(name);
            }
            if (!held.temp_folder.isEmpty() && !held.staging.isEmpty())
                break;
            QThread::msleep(1);
        }
        return p;
    }

    // Kills a converter at once (SIGKILL; TerminateProcess on Windows)
    // while it holds its files; the files stay.
    Held killed_child(const QString &out)
    {
        Held held;
        std::unique_ptr<QProcess> p = start_holding(out, entries(tmp_), held);
        if (p->state() != QProcess::Running || held.temp_folder.isEmpty() || held.staging.isEmpty()) {
            p->kill();
            p->waitForFinished();
            return Held();
        }
        p->kill();
        p->waitForFinished();
        return held;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        program_ = program_file(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"));
        QVERIFY2(QFileInfo(program_).isExecutable(), "vellumark-convert is not built");
        tmp_ = dir_.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        // For this process and the converters it starts.
        set_temp_area(tmp_);
        QCOMPARE(QDir::tempPath(), tmp_);

        EpubBuilder b;
        b.add("a.jpg", imageBytes(testImage(30, 40, 1), "JPG")).add("b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("content.opf", makeOpf({"a.jpg", "b.jpg"}, QStringLiteral("Slow")));
        for (int i = 0; i < 20000; ++i)
            b.add(QStringLiteral("filler/%1.txt").arg(i), "x");
        slow_ = dir_.filePath(QStringLiteral("slow.epub"));
        QVERIFY(b.write(slow_));
    }

    // One converter killed, another stopped while it holds its files: the
    // cleanup takes the first one's files and leaves the second's, which
    // then finishes its book.
    void killedGoesLiveStays()
    {
        const QString out = sub(QStringLiteral("out"));
        const Held dead = killed_child(out);
        QVERIFY2(!dead.staging.isEmpty(), "the converter did not hold its files in time");
        QVERIFY(QFileInfo(dead.temp_folder).isDir());

        Held live;
        std::unique_ptr<QProcess> p = start_holding(out, entries(tmp_), live);
        QVERIFY2(p->state() == QProcess::Running && !live.staging.isEmpty() && live.staging != dead.staging,
                 "the second converter did not hold its files in time");
        QVERIFY(pause_program(*p));
        // As if the first one had crashed a minute ago; the second one's
        // files are as old, and would be taken were they not held.
        for (const Held &h : {dead, live}) {
            QVERIFY(set_age(h.temp_folder + "/.owner", 60));
            QVERIFY(set_age(h.staging, 60));
        }

        remove_leftovers({out});
        QVERIFY(!QFileInfo::exists(dead.temp_folder));
        QVERIFY(!QFileInfo::exists(dead.staging));
        QVERIFY(QFileInfo(live.temp_folder).isDir());
        QVERIFY(QFileInfo::exists(live.staging));

        QVERIFY(resume_program(*p));
        // A guard against a converter that never ends: under Wine, where
        // making a file costs milliseconds, the slow book's 20000 members
        // take close to a minute on a busy machine.
        QVERIFY(p->waitForFinished(180000));
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(entries(out), QStringList({"book.pdf"}));
        QCOMPARE(entries(tmp_), QStringList());
    }

    // The command line cleans the folder it converts into, and the
    // temporary area, before it converts.
    void commandLineCleansFirst()
    {
        const QString out = sub(QStringLiteral("batch"));
        const Held dead = killed_child(out);
        QVERIFY2(!dead.staging.isEmpty(), "the converter did not hold its files in time");
        QVERIFY(set_age(dead.temp_folder + "/.owner", 60));
        QVERIFY(set_age(dead.staging, 60));
        const QString book = small_book(QStringLiteral("small.epub"), QStringLiteral("Small"));
        const ProgramRun r = run_program(program_, {"-o", out, book});
        QCOMPARE(r.code, 0);
        QCOMPARE(entries(out), QStringList({"Small.pdf"}));
        QCOMPARE(entries(tmp_), QStringList());
    }

    // Staging files by what they hold and who holds them: a partial PDF of
    // an ended program goes; a whole one is given its title's name; a fresh
    // one, or one that a living program holds, stays. Files that only look
    // like ours stay too.
    void stagingFilesByKind()
    {
        const QDir out(sub(QStringLiteral("kinds")));
        const QString book = small_book(QStringLiteral("whole.epub"), QStringLiteral("Whole: Volume 1"));
        const ProgramRun r = run_program(program_, {book, out.filePath("whole.pdf")});
        QCOMPARE(r.code, 0);
        QFile whole_file(out.filePath("whole.pdf"));
        QVERIFY(whole_file.open(QIODevice::ReadOnly));
        const QByteArray whole = whole_file.readAll();
        whole_file.close();
        QVERIFY(QFile::remove(out.filePath("whole.pdf")));

        write_file(out.filePath(".vellumark-00000001.part"), whole.left(whole.size() / 2));
        write_file(out.filePath(".vellumark-00000002.part"), whole);
        write_file(out.filePath(".vellumark-00000003.part"), whole.left(100));
        write_file(out.filePath(".vellumark-0000000x.part"), "not ours");
        write_file(out.filePath("vellumark-00000004.part"), "not ours");
        // Taken as "Whole_ Volume 1.pdf" already: the next free name.
        write_file(out.filePath("Whole_ Volume 1.pdf"), "another book");
        StagingFile mine(out.path());
        QVERIFY(mine.isValid());
        for (const QString &name : entries(out.path()))
            QVERIFY(set_age(out.filePath(name), 60));
        write_file(out.filePath(".vellumark-00000005.part"), "just made");
        // A folder of the temporary area without an owner file is not
        // known to be ours.
        QVERIFY(QDir(tmp_).mkpath(QStringLiteral("vellumark-abcdef")));

        remove_leftovers({out.path()});
        QStringList expected = {".vellumark-00000005.part", ".vellumark-0000000x.part",
                                QFileInfo(mine.path()).fileName(), "Whole_ Volume 1(1).pdf", "Whole_ Volume 1.pdf",
                                "vellumark-00000004.part"};
        expected.sort();
        QCOMPARE(entries(out.path()), expected);
        QFile recovered(out.filePath("Whole_ Volume 1(1).pdf"));
        QVERIFY(recovered.open(QIODevice::ReadOnly));
        QCOMPARE(recovered.readAll(), whole);
        QCOMPARE(entries(tmp_), QStringList({"vellumark-abcdef"}));
        QVERIFY(QDir(tmp_).rmdir(QStringLiteral("vellumark-abcdef")));
    }
};

QTEST_MAIN(TestLeftovers)
#include "test_leftovers.moc"

// Conversions on threads of their own, many at once and one after another:
// each keeps to its own book, every thread that converted ends cleanly, and
// so does the process after them. Where thread-local storage is emulated
// (MinGW), a thread_local object with a destructor, ours or the stack that
// Qt's compiled regular expressions keep per thread, broke exactly here:
// a crash as a worker ended, or a hang as the process ended.
#include "engine/book_files.h"
#include "engine/epub2pdf.h"
#include "epubbuilder.h"
#include "portable.h"
#include "programrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Books at once, and rounds of them.
constexpr int THREADS = 8;
constexpr int ROUNDS = 3;

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class TestThreads : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString tmp_;
    QStringList books_;

    QString path(const QString &name) const { return work_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        tmp_ = path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        set_temp_area(tmp_);
        // Picture books: the package reader matches their picture names
        // with a regular expression on the converting thread.
        for (int i = 0; i < THREADS; ++i) {
            EpubBuilder b;
            b.addContainer();
            b.add(QStringLiteral("OEBPS/a.jpg"), imageBytes(testImage(40, 60, 2 * i + 1), "JPG"));
            b.add(QStringLiteral("OEBPS/b.jpg"), imageBytes(testImage(40, 60, 2 * i + 2), "JPG"));
            b.add(QStringLiteral("OEBPS/content.opf"),
                  makeOpf({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, QStringLiteral("Book %1").arg(i)));
            books_ << path(QStringLiteral("book%1.epub").arg(i));
            QVERIFY(b.write(books_.last()));
        }
    }

    void manyConversionsOnThreads_data()
    {
        QTest::addColumn<bool>("qthread");
        QTest::newRow("std::thread") << false;
        QTest::newRow("QThread") << true;
    }

    void manyConversionsOnThreads()
    {
        QFETCH(bool, qthread);
        const QString out = path(qthread ? QStringLiteral("out-q") : QStringLiteral("out-std"));
        QVERIFY(QDir().mkpath(out));
        std::atomic<int> failed{0};
        for (int round = 0; round < ROUNDS; ++round) {
            const auto convert_one = [this, &out, &failed, round](int i) {
                try {
                    epub2pdf::convert(books_.at(i), QDir(out).filePath(QStringLiteral("%1-%2.pdf").arg(round).arg(i)));
                } catch (const std::exception &) {
                    ++failed;
                }
            };
            if (qthread) {
                std::vector<std::unique_ptr<QThread>> threads;
                for (int i = 0; i < THREADS; ++i) {
                    threads.emplace_back(QThread::create(convert_one, i));
                    threads.back()->start();
                }
                for (const auto &t : threads)
                    QVERIFY(t->wait(QDeadlineTimer(120000)));
            } else {
                std::vector<std::thread> threads;
                for (int i = 0; i < THREADS; ++i)
                    threads.emplace_back(convert_one, i);
                for (std::thread &t : threads)
                    t.join();
            }
        }
        QCOMPARE(failed.load(), 0);
        QCOMPARE(entries(out).size(), THREADS * ROUNDS);
        for (int i = 0; i < THREADS; ++i)
            QCOMPARE(readPdf(QDir(out).filePath(QStringLiteral("%1-%2.pdf").arg(ROUNDS - 1).arg(i))).pages.size(), 2);
        QCOMPARE(entries(tmp_), QStringList());
    }

    // A conversion's containment scope covers its own thread only, and an
    // inner scope gives the outer one back when it ends.
    void containmentPerThread()
    {
        using epub2pdf::engine::ContainmentScope;
        using epub2pdf::engine::is_contained;
        const QString a = path(QStringLiteral("a"));
        const QString b = path(QStringLiteral("b"));
        const QString in_a = a + QStringLiteral("/x.jpg");
        const QString in_b = b + QStringLiteral("/x.jpg");
        QVERIFY(is_contained(in_b));
        {
            const ContainmentScope outer(a);
            QVERIFY(is_contained(in_a));
            QVERIFY(!is_contained(in_b));
            bool other_thread_free = false;
            bool other_thread_scoped = false;
            std::thread([&] {
                other_thread_free = is_contained(in_b);
                const ContainmentScope own(b);
                other_thread_scoped = is_contained(in_b) && !is_contained(in_a);
            }).join();
            QVERIFY(other_thread_free);
            QVERIFY(other_thread_scoped);
            {
                const ContainmentScope inner(b);
                QVERIFY(is_contained(in_b));
                QVERIFY(!is_contained(in_a));
            }
            QVERIFY(is_contained(in_a));
            QVERIFY(!is_contained(in_b));
        }
        QVERIFY(is_contained(in_b));
    }

    // The whole process ends cleanly after such threads: a crash as a thread
    // or the process ends leaves no summary behind (and some systems still
    // report exit status 0), a hang no end. This program runs its thread
    // test in a child; the converter runs a batch on several threads.
    void processEndsCleanly_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("threads of this test") << QString();
        QTest::newRow("converter, -j 4") << program_file(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"));
    }

    void processEndsCleanly()
    {
        QFETCH(QString, program);
        for (int run = 0; run < 3; ++run) {
            if (program.isEmpty()) {
                const ProgramRun r = run_program(QCoreApplication::applicationFilePath(),
                                                 {QStringLiteral("manyConversionsOnThreads")}, 240000);
                QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
                QVERIFY2(r.out.contains(QStringLiteral("Totals: 4 passed, 0 failed")), qPrintable(r.out + r.err));
            } else {
                QVERIFY2(QFileInfo(program).isExecutable(), "vellumark-convert is not built");
                const QString out = path(QStringLiteral("batch%1").arg(run));
                QVERIFY(QDir().mkpath(out));
                const ProgramRun r = run_program(program, QStringList{"-j", "4", "-o", out} + books_, 240000);
                QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
                QCOMPARE(r.lines().size(), THREADS);
                QCOMPARE(entries(out).size(), THREADS);
                // Nothing but the books' lines: no crash report either.
                QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
            }
        }
        // (A child may leave Qt's own runtime folder there.)
        QCOMPARE(QDir(tmp_).entryList({QStringLiteral("vellumark-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TestThreads)
#include "test_threads.moc"

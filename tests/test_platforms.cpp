// What Windows and macOS need of the code, checked here: the file-name bytes
// that C libraries get, the key under which the list tells books apart where
// names fold case, the Finder's reveal script and the tool that runs it,
// files handed over as file-open events, the log file under a name outside
// any code page, the errors of file systems without locks, and the macOS
// icon file.
#include "books/reveal.h"
#include "common/file_paths.h"
#include "common/log.h"
#include "common/owner_lock.h"
#include "engine/epub2pdf.h"
#include "epubbuilder.h"
#include "ui/file_open_events.h"
#include "portable.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <spdlog/spdlog.h>

#include <cerrno>

namespace {

// Reads the bytes as UTF-8, so names written with \x escapes come out the same whatever encoding
// the compiler assumes for this source.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// 投稿 (two characters) repeated: a path well past the classic Windows limit.
QString long_folder(int steps)
{
    // A step is 2 characters, its number and the 12 of "_folder_name": 15 units for 0 to 9, 16 for
    // 10 to 19. With 19 separators, 20 steps give 150 + 160 + 19 = 329 units. No separator stands
    // at either end, so callers add the root and the file name.
    QStringList parts;
    for (int i = 0; i < steps; ++i)
        parts << u("\xe6\x8a\x95\xe7\xa8\xbf") + QString::number(i) + QStringLiteral("_folder_name");
    return parts.join(QLatin1Char('\\'));
}

}  // namespace

class TestPlatforms : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and deleted with the test object. Tests that write here use differently
    // named folders, so they don't meet.
    QTemporaryDir work_;

private slots:
    // A failure here makes Qt Test skip the other tests, which build on this folder.
    void initTestCase() { QVERIFY(work_.isValid()); }

    void pathBytes_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");

        const QString user = u("C:\\Users\\\xe7\x94\xb0\xe4\xb8\xad\\");  // 田中
        QTest::newRow("Windows: Japanese, as UTF-8")
            << true << user + u("\xe6\xbc\xab\xe7\x94\xbb.epub")
            << QByteArray("C:\\Users\\\xe7\x94\xb0\xe4\xb8\xad\\\xe6\xbc\xab\xe7\x94\xbb.epub");
        QTest::newRow("Windows: emoji, four bytes")
            << true << u("C:/Books/\xf0\x9f\x93\x9a.epub") << QByteArray("C:/Books/\xf0\x9f\x93\x9a.epub");
        // The accented letter must come out as the two bytes C3 A9, not as the single E9 of a
        // Latin-1 code page.
        QTest::newRow("Windows: Latin-1 letters are UTF-8 too")
            << true << u("C:\\Caf\xc3\xa9.epub") << QByteArray("C:\\Caf\xc3\xa9.epub");

        const QString deep = long_folder(20);
        // The long-path rows mean something only above the limit, so a shorter long_folder() stops
        // the table here.
        QVERIFY(deep.size() > 260);
        QTest::newRow("Windows: long path in the long form")
            << true << QStringLiteral("C:\\") + deep + QStringLiteral("\\a.epub")
            << (QStringLiteral("\\\\?\\C:\\") + deep + QStringLiteral("\\a.epub")).toUtf8();
        QTest::newRow("Windows: long path cleaned for the long form")
            << true << QStringLiteral("D:/") + QString(deep).replace('\\', '/') + QStringLiteral("/./x/../a.epub")
            << (QStringLiteral("\\\\?\\D:\\") + deep + QStringLiteral("\\a.epub")).toUtf8();
        // On a share the two leading backslashes give way to \\?\UNC\, so \\server\share becomes
        // \\?\UNC\server\share.
        QTest::newRow("Windows: long path on a share")
            << true << QStringLiteral("\\\\server\\share\\") + deep
            << (QStringLiteral("\\\\?\\UNC\\server\\share\\") + deep).toUtf8();
        // The long form exists for absolute paths only, so a relative path gets no prefix, however
        // long it is.
        QTest::newRow("Windows: long relative path as it stands")
            << true << deep + QStringLiteral("\\a.epub") << (deep + QStringLiteral("\\a.epub")).toUtf8();
        const QString prefixed = QStringLiteral("\\\\?\\C:\\") + deep;
        QTest::newRow("Windows: long form as it stands") << true << prefixed << prefixed.toUtf8();
        // 3 + 244 = 247 units must pass without the prefix; the rows that expect it added start at
        // 339 units.
        const QString short_path = QStringLiteral("C:\\") + QString(244, QLatin1Char('a'));  // 247 units
        QTest::newRow("Windows: just short enough") << true << short_path << short_path.toUtf8();

        // The expected bytes come from QFile::encodeName, the encoding that Qt's own file calls
        // use on Unix.
        QTest::newRow("Unix: Japanese")
            << false << u("/home/\xe7\x94\xb0\xe4\xb8\xad/\xe6\xbc\xab\xe7\x94\xbb.epub")
            << QFile::encodeName(u("/home/\xe7\x94\xb0\xe4\xb8\xad/\xe6\xbc\xab\xe7\x94\xbb.epub"));
        QTest::newRow("Unix: long path as it stands")
            << false << QStringLiteral("/home/u/") + QString(deep).replace('\\', '/')
            << QFile::encodeName(QStringLiteral("/home/u/") + QString(deep).replace('\\', '/'));
    }

    void pathBytes()
    {
        QFETCH(bool, windows);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QCOMPARE(path_bytes_for(windows, path), bytes);
#if !defined(Q_OS_WIN)
        // Here the bytes are the file system's own.
        QCOMPARE(path_bytes(path), QFile::encodeName(path));
        // Both host checks run for the Windows rows too: there the path is just a name with odd
        // characters, which must survive the way to bytes and back.
        QCOMPARE(path_from_bytes(path_bytes(path)), path);
#endif
    }

    // A book in a folder and under a name outside any single-byte code page
    // is read (libzip) and converted (qpdf) through those bytes.
    void bookUnderJapaneseName()
    {
        const QString folder = work_.filePath(u("\xe7\x94\xb0\xe4\xb8\xad \xf0\x9f\x93\x9a"));
        QVERIFY(QDir().mkpath(folder));
        const QString book = QDir(folder).filePath(u("\xe6\xbc\xab\xe7\x94\xbb.epub"));
        // The smallest book that serves here: a container, two small pictures as pages and the OPF
        // that lists them.
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", imageBytes(testImage(20, 30, 1), "JPG")).add("OEBPS/b.jpg", imageBytes(testImage(20, 30, 2), "JPG"));
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, u("\xe6\xbc\xab\xe7\x94\xbb"), "Author"));
        QVERIFY(b.write(book));
        const QString out = QDir(folder).filePath(u("\xe6\xbc\xab\xe7\x94\xbb.pdf"));
        epub2pdf::convert(book, out);
        // QFileInfo gives size 0 for a missing file as well, so this covers both no output and
        // empty output.
        QVERIFY(QFileInfo(out).size() > 0);
        const auto meta = epub2pdf::epubMeta(book, QDir(folder).filePath(QStringLiteral("cover.jpg")));
        QVERIFY(!meta.isEmpty());
    }

    // The log file is opened by the same bytes, and appended to.
    void logUnderJapaneseName()
    {
        const QString folder = work_.filePath(u("\xe3\x83\xad\xe3\x82\xb0 \xf0\x9f\x93\x9d"));
        QVERIFY(QDir().mkpath(folder));
        // The clock decides the month in the file name, so it is fixed to March 2025 to match the
        // file made below. The guard puts the earlier clock back even when a check returns early.
        const LogClock previous = set_log_clock([] { return QDate(2025, 3, 9); });
        const auto restore = qScopeGuard([previous] { set_log_clock(previous); });
        const QString file = QDir(folder).filePath(QStringLiteral("Vellumark2025.03.log"));
        {
            // The block closes this file, and so writes out its buffer, before the logger opens
            // the same one.
            QFile earlier(file);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier record\n");
        }
        auto log = create_logger(QStringLiteral("Vellumark"), folder);
        log->debug("new record");
        log->flush();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The old record must still come first: a logger that truncated the file would lose it.
        QVERIFY2(text.startsWith("earlier record\n"), text.constData());
        QVERIFY2(text.contains("[MSG: new record]"), text.constData());
    }

    void listedPathKey_data()
    {
        QTest::addColumn<bool>("folds");
        QTest::addColumn<QString>("first");   // relative to a folder holding Book.epub and a link to it
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");

        QTest::newRow("exact text, case told apart") << false << "Book.epub" << "Book.epub" << true;
        QTest::newRow("other case, case told apart") << false << "Book.epub" << "book.epub" << false;
        QTest::newRow("other text of one file, case told apart") << false << "Book.epub" << "./Book.epub" << false;
        QTest::newRow("other case, case folded") << true << "Book.epub" << "BOOK.EPUB" << true;
        // The folder "sub" has to exist for this row, since a file system resolves ".." only
        // through real folders; the test makes it.
        QTest::newRow("steps resolved") << true << "sub/../Book.epub" << "book.epub" << true;
        QTest::newRow("link resolved") << true << "link.epub" << "Book.epub" << true;
        // There is no file to ask the system about here, so the key has to come from folding the
        // text alone.
        QTest::newRow("missing file, other case") << true << "Gone.epub" << "gone.EPUB" << true;
        // Folding has to reach beyond ASCII: U+00C5 and U+00E5 are one letter in two cases.
        QTest::newRow("accented capital") << true << u("\xc3\x85sa.epub") << u("\xc3\xa5sa.epub") << true;
        // U+304C against U+304B followed by the voicing mark U+3099: one visible name in two
        // spellings, which need Unicode normalization to meet.
        QTest::newRow("composed and decomposed")
            << true << u("\xe3\x81\x8c.epub") << u("\xe3\x81\x8b\xe3\x82\x99.epub") << true;
        QTest::newRow("other book") << true << "Book.epub" << "Book2.epub" << false;
    }

    void listedPathKey()
    {
        QFETCH(bool, folds);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        const QDir dir(work_.filePath(QStringLiteral("keys")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
        if (!QFileInfo::exists(dir.filePath(QStringLiteral("Book.epub")))) {
            QFile book(dir.filePath(QStringLiteral("Book.epub")));
            QVERIFY(book.open(QIODevice::WriteOnly));
            make_link(dir.filePath(QStringLiteral("Book.epub")), dir.filePath(QStringLiteral("link.epub")));
        }
        if (first == QLatin1String("link.epub") && !QFileInfo(dir.filePath(first)).isSymLink())
            QSKIP(NO_SYMBOLIC_LINKS);
        const QString a = listed_path_key(dir.filePath(first), folds);
        const QString b = listed_path_key(dir.filePath(second), folds);
        QCOMPARE(a == b, same);
    }

    void macRevealScript_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("script");

        // The ending for a single file. The row with two files spells out its own, because the
        // list after "reveal" grows with the paths.
        const QString tail = QStringLiteral("tell application \"Finder\"\nreveal {txt0}\nactivate\nend tell");
        QTest::newRow("plain") << QStringList{"/Users/me/a.pdf"}
                               << QStringLiteral("set txt0 to POSIX file \"/Users/me/a.pdf\"\n") + tail;
        QTest::newRow("quotes and backslashes")
            << QStringList{"/Users/me/Books \"1\"/a\\b.pdf"}
            << QStringLiteral("set txt0 to POSIX file \"/Users/me/Books \\\"1\\\"/a\\\\b.pdf\"\n") + tail;
        QTest::newRow("Japanese") << QStringList{u("/Users/\xe7\x94\xb0\xe4\xb8\xad/\xe6\xbc\xab\xe7\x94\xbb.pdf")}
                                  << u("set txt0 to POSIX file \"/Users/\xe7\x94\xb0\xe4\xb8\xad/\xe6\xbc\xab\xe7\x94\xbb.pdf\"\n") + tail;
        QTest::newRow("line breaks and a tab stay on the line")
            << QStringList{"/Users/me/a\nb\r\tc.pdf"}
            << QStringLiteral("set txt0 to POSIX file \"/Users/me/a\\nb\\r\\tc.pdf\"\n") + tail;
        QTest::newRow("two files") << QStringList{"/Volumes/X/c.pdf", "/Users/me/d.pdf"}
                                   << QStringLiteral("set txt0 to POSIX file \"/Volumes/X/c.pdf\"\n"
                                                     "set txt1 to POSIX file \"/Users/me/d.pdf\"\n"
                                                     "tell application \"Finder\"\nreveal {txt0, txt1}\nactivate\nend tell");
    }

    void macRevealScript()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, script);
        QCOMPARE(mac_reveal_script(paths), script);
    }

    void runChecked_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failure");  // empty: it succeeds

#if defined(Q_OS_WIN)
        // The system's own tools; an exit status that is an exception code
        // (here an access violation) is a crash.
        QTest::newRow("exit status 0") << "cmd" << QStringList{"/c", "exit 0"} << QByteArray() << QString();
        QTest::newRow("script on standard input")
            << "findstr" << QStringList{"reveal"} << QByteArray("reveal\n") << QString();
        QTest::newRow("refused: exit status with its message")
            << "cmd" << QStringList{"/c", "echo not allowed>&2& exit 1"} << QByteArray()
            << "ended with exit status 1: not allowed";
        QTest::newRow("crash") << "cmd" << QStringList{"/c", "exit -1073741819"} << QByteArray() << "crashed";
#else
        QTest::newRow("exit status 0") << "sh" << QStringList{"-c", "exit 0"} << QByteArray() << QString();
        QTest::newRow("script on standard input")
            << "sh" << QStringList{"-c", "read line; test \"$line\" = 'reveal'"} << QByteArray("reveal\n") << QString();
        QTest::newRow("refused: exit status with its message")
            << "sh" << QStringList{"-c", "echo 'not allowed' >&2; exit 1"} << QByteArray()
            << "ended with exit status 1: not allowed";
        QTest::newRow("crash") << "sh" << QStringList{"-c", "kill -KILL $$"} << QByteArray() << "crashed";
#endif
        QTest::newRow("no such program") << work_.filePath("no-such-tool") << QStringList() << QByteArray()
                                         << "Cannot start";
    }

    void runChecked()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, failure);
        QStringList failures;
        int successes = 0;
        // The callbacks come later, from the event loop, and write to the locals above by
        // reference. The outcome is either one reason for failure or one success.
        run_checked(program, arguments, input, [&failures](const QString &why) { failures << why; },
                    [&successes] { ++successes; });
        QTRY_COMPARE(failures.size() + successes, 1);
        // QProcess announces a crash through both errorOccurred and finished, so a doubled report
        // would show up in this wait.
        QTest::qWait(50);  // and nothing more comes
        QCOMPARE(failures.size() + successes, 1);
        if (failure.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        } else {
            QCOMPARE(failures.size(), 1);
            // The column holds a part of the message, since the rest may depend on the system.
            QVERIFY2(failures.first().contains(failure), qPrintable(failures.first()));
        }
    }

    // Files from the Finder or the Dock arrive one event each; one request
    // is one batch, in order, and waits while a modal window is open.
    void fileOpenEvents()
    {
        QList<QStringList> batches;
        // Must exist before the events are sent to qApp. A true result from sendEvent below means
        // that the event was taken.
        FileOpenEvents events([&batches](const QStringList &files) { batches << files; });
        for (const char *name : {"/books/a.epub", "/books/b.epub", "/books/c.epub"}) {
            QFileOpenEvent event(QString::fromUtf8(name));
            QVERIFY(QCoreApplication::sendEvent(qApp, &event));
        }
        QTRY_COMPARE(batches.size(), 1);
        // Had a file been handed on as soon as its event came, there would be three batches of
        // one.
        QCOMPARE(batches.first(), (QStringList{"/books/a.epub", "/books/b.epub", "/books/c.epub"}));

        QDialog dialog;
        dialog.setModal(true);
        // show() and not exec(), which would hold the test until the dialog closed.
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget());
        QFileOpenEvent event(QStringLiteral("/books/d.epub"));
        QCoreApplication::sendEvent(qApp, &event);
        // Time enough for a batch to slip out, had the open dialog not held it back. Closing the
        // dialog must then release it without another event.
        QTest::qWait(400);
        QCOMPARE(batches.size(), 1);
        dialog.close();
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(batches.at(1), QStringList{"/books/d.epub"});
    }

    // flock() failing on a file system without advisory locks: the
    // staging file serves unlocked. ENOTSUP and EOPNOTSUPP are one number
    // on Linux and two on macOS, whose flock answers ENOTSUP.
    void lockErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("unsupported");
        QTest::newRow("ENOTSUP") << ENOTSUP << true;
        QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << true;
        QTest::newRow("ENOLCK") << ENOLCK << true;
        QTest::newRow("EINVAL") << EINVAL << true;
        QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << false;
        QTest::newRow("EACCES") << EACCES << false;
        QTest::newRow("EIO") << EIO << false;
        QTest::newRow("EBADF") << EBADF << false;
    }

    void lockErrors()
    {
        QFETCH(int, code);
        QFETCH(bool, unsupported);
        QCOMPARE(owner_lock::locks_unsupported(code), unsupported);
    }

    // The committed icon file of the app bundle: well-formed, its PNG images
    // of the sizes that its types name, as macOS's reader (and Qt's) reads
    // them, up to the 1024 pixels that the Finder shows.
    void macIconFile()
    {
        QFile file(QStringLiteral(VM_SOURCE_DIR "/packaging/macos/vellumark.icns"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("icns"));
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 4), quint32(bytes.size()));
        const QMap<QByteArray, int> pixels{{"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"icp6", 64}, {"ic12", 64},
                                           {"ic07", 128}, {"ic08", 256}, {"ic13", 256}, {"ic09", 512},
                                           {"ic14", 512}, {"ic10", 1024}};
        QSet<int> sizes;
        for (qsizetype at = 8; at < bytes.size();) {
            QVERIFY(at + 8 <= bytes.size());
            const QByteArray type = bytes.mid(at, 4);
            const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at + 4);
            QVERIFY(length > 8 && at + length <= quint32(bytes.size()));
            QVERIFY2(pixels.contains(type), type.constData());
            const QImage image = QImage::fromData(bytes.mid(at + 8, length - 8), "PNG");
            QCOMPARE(image.size(), QSize(pixels.value(type), pixels.value(type)));
            sizes.insert(image.width());
            at += length;
        }
        QCOMPARE(sizes, (QSet<int>{16, 32, 64, 128, 256, 512, 1024}));
        if (QImageReader::supportedImageFormats().contains("icns")) {
            QImageReader reader(file.fileName(), "icns");
            QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
            QVERIFY(reader.imageCount() >= 5);
        }
    }
};

// A full QApplication is needed for the dialog and its modal state.
QTEST_MAIN(TestPlatforms)
#include "test_platforms.moc"

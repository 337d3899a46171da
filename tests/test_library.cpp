// The books that a list of files and folders names, and the order of names.
#include "books/library.h"
#include "filefaults.h"
#include "portable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reduces a comparison result to -1, 0 or 1, since the rows fix only which name comes first and
// not how large the returned number is. For v = 7 this is 1 - 0 = 1, and for v = -3 it is 0 - 1 =
// -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

void touch(const QString &path)
{
    // QFile::open creates no folders, so the parents must be there first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed check here leaves only this helper. The test is marked as failed, but its caller
    // goes on to the next statement.
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

class TestLibrary : public QObject {
    Q_OBJECT

private slots:
    // Each row states the order in one direction only, because the test function also checks the
    // swapped pair.
    void compare_names_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numbers by value") << "Vol 2.epub" << "Vol 10.epub" << -1;
        QTest::newRow("numbers in the middle") << "Part 9 end" << "Part 10 end" << -1;
        QTest::newRow("second number decides") << "Ch 1 page 10" << "Ch 1 page 9" << 1;
        QTest::newRow("letters without case") << "apple" << "Banana" << -1;
        QTest::newRow("prefix first") << "Vol" << "Vol 1" << -1;
        QTest::newRow("empty first") << "" << "a" << -1;
        QTest::newRow("digits before letters") << "1" << "a" << -1;
        // Both numbers are beyond 64 bits, where 20 digits is the limit, so converting them to an
        // integer type would overflow and lose the order.
        QTest::newRow("longer than any integer") << "v99999999999999999999999" << "v100000000000000000000000" << -1;
        // Equal to a reader, yet never the same: a fixed order.
        QTest::newRow("case only") << "Vol.epub" << "vol.epub" << -1;
        // Both numbers are 2, so the spelling decides, and the one with fewer zeros comes first.
        QTest::newRow("leading zeros") << "Vol 2" << "Vol 02" << -1;
        // Zeros count only when nothing else differs: 02 equals 2 by value, then 1 against 3
        // settles it. Judged at once, the zeros would give the opposite order.
        QTest::newRow("zeros before the next number") << "Vol 02 x 1" << "Vol 2 x 3" << -1;
        QTest::newRow("same") << "Vol 2" << "Vol 2" << 0;
        // A number made of zeros alone still needs a value; stripping its leading zeros leaves no
        // digits at all.
        QTest::newRow("zero alone") << "Vol 0" << "Vol 00" << -1;
    }
    void compare_names()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // The leading :: is needed because this slot has the same name as the function under test
        // and hides it inside the class.
        QCOMPARE(sign(::compare_names(a, b)), order);
        // Sorting relies on this symmetry: if both directions answered "smaller", the order of a
        // list would depend on its starting order.
        QCOMPARE(sign(::compare_names(b, a)), -order);
    }

    void booksUnderFolders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        // The list mixes extensions in several cases, hidden files, a hidden folder, and names
        // that hold a book extension only in the middle, such as book.epub.pdf.
        for (const char *name : {"lib/Series B/Vol 10.epub", "lib/Series B/Vol 2.EPUB", "lib/Series B/notes.txt",
                                 "lib/a.epub", "lib/c.Epub", "lib/.hidden.epub", "lib/._a.epub",
                                 "lib/.cache/x.epub", "lib/sub/deeper/z.epub", "lib/book.epub.pdf",
                                 "loose.epub", "lib/comics/Issue 10.cbz", "lib/comics/Issue 9.CBR",
                                 "lib/comics/Issue 11.cb7", "lib/comics/Issue 12.Cbt", "lib/comics/cover.cbz.jpg",
                                 "lib/comics/.hidden.cbz"})
            touch(root.filePath(QString::fromUtf8(name)));
        QDir().mkpath(root.filePath("lib/empty"));
        // A link back up would walk for ever; a link to a book is that book.
        if (!make_link(root.filePath("lib"), root.filePath("lib/sub/loop")))
            QSKIP(NO_SYMBOLIC_LINKS);
        // The alias is absent from the expected list, as its target is already there under its own
        // path.
        QVERIFY(make_link(root.filePath("lib/a.epub"), root.filePath("lib/sub/alias.epub")));
        // A folder named like a book is walked, not converted.
        touch(root.filePath("lib/folder.epub/inside.epub"));

        const QString lib = root.filePath("lib");
        // c.Epub is reached twice, through lib and by its own name, and must be listed once.
        // notes.txt is passed over in the walk but kept when named directly.
        const LibraryBooks found = library_books(
            {lib, root.filePath("lib/c.Epub"), root.filePath("loose.epub"), root.filePath("missing.epub"),
             root.filePath("lib/Series B/notes.txt")});
        // The walk yields one order over files and folders together, without regard to case:
        // folder.epub, Series B, sub. The paths given by name follow in the order of the
        // arguments.
        QCOMPARE(found.books, QStringList({
                                  lib + "/a.epub",
                                  lib + "/c.Epub",
                                  // Comic archives beside the EPUB books, in the same order.
                                  lib + "/comics/Issue 9.CBR",
                                  lib + "/comics/Issue 10.cbz",
                                  lib + "/comics/Issue 11.cb7",
                                  lib + "/comics/Issue 12.Cbt",
                                  lib + "/folder.epub/inside.epub",
                                  lib + "/Series B/Vol 2.EPUB",
                                  lib + "/Series B/Vol 10.epub",
                                  lib + "/sub/deeper/z.epub",
                                  root.filePath("loose.epub"),
                                  // Given by name: left to the conversion to judge.
                                  root.filePath("missing.epub"),
                                  root.filePath("lib/Series B/notes.txt"),
                              }));
        // A path that does not exist goes to the books, so it must not be counted here as well.
        QVERIFY(found.unreadable.isEmpty());
    }

    void unreadableFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        touch(root.filePath("lib/a/one.epub"));
        touch(root.filePath("lib/b/two.epub"));
        touch(root.filePath("lib/c/three.epub"));
        const QString closed = root.filePath("lib/b");
        // Without the read permission the folder cannot be listed, though its parent still shows
        // that it exists.
        QVERIFY(QFile::setPermissions(closed, QFileDevice::WriteOwner));
        // Tests whether the permission has any effect for this user; if the file is still listed,
        // the case cannot be set up.
        if (!QDir(closed).entryList(QDir::Files).isEmpty()) {
            make_writable(closed);
            QSKIP("this user reads every folder (root does; on Windows the permission bits do not bind folders)");
        }
        const LibraryBooks found = library_books({root.filePath("lib")});
        // Restored before the comparisons, because a failing one returns at once and the temporary
        // folder could then not be emptied and removed.
        make_writable(closed);
        // The folders on both sides of the closed one are still found, so one failure does not end
        // the walk.
        QCOMPARE(found.books, QStringList({root.filePath("lib/a/one.epub"), root.filePath("lib/c/three.epub")}));
        QCOMPARE(found.unreadable, QStringList({closed}));
    }
};

QTEST_MAIN(TestLibrary)
#include "test_library.moc"

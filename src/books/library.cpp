/*
 * Turns the given paths into one duplicate-free list by a depth-first walk. A single Walk serves
 * the whole call, so its two sets catch repeats across separate arguments as well as inside one
 * folder. Folders recurse through walk, while files go to add_book, which keeps the path as
 * spelled where it first came.
 */
#include "books/library.h"

#include "common/book_kinds.h"
#include "common/file_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

QString path_key(const QString &path)
{
    if (file_names_fold_case())
        return listed_path_key(path, true);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing book is keyed by its
    // cleaned absolute path: "a/../b.epub" and "b.epub" still count as one.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

struct Walk {
    LibraryBooks found;
    QSet<QString> seen_books;
    QSet<QString> seen_folders;

    void add_book(const QString &path)
    {
        const QString key = path_key(path);
        if (seen_books.contains(key))
            return;
        seen_books.insert(key);
        found.books.append(path);
    }

    void walk(const QString &folder)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen_folders.contains(canonical))
            return;
        // Marked before the entries are read, so a link back to a parent folder ends the recursion
        // instead of looping.
        seen_folders.insert(canonical);
        const QDir dir(folder);
        if (!dir.isReadable()) {
            found.unreadable.append(folder);
            return;
        }
        // Without QDir::Hidden: dot names on Unix, the hidden attribute on
        // Windows (and macOS's "._" files that come with copied books).
        QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
            return compare_names(a.fileName(), b.fileName()) < 0;
        });
        for (const QFileInfo &entry : entries) {
            const QString path = dir.filePath(entry.fileName());
            if (entry.isDir())
                walk(path);
            else if (is_book_name(entry.fileName()))
                add_book(path);
        }
    }
};

}  // namespace

LibraryBooks library_books(const QStringList &paths)
{
    Walk walk;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir())
            walk.walk(path);
        else
            walk.add_book(path);
    }
    return walk.found;
}

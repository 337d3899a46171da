/*
 * Turns a mixed list of files and folders into one ordered list of books without repeats. Folders
 * are walked depth first, while a single Walk carries the results and two sets of keys through the
 * whole list, so a book or folder met under one argument is still known under the next.
 * compare_names, which sorts the entries, goes through two names in step and leaves digit runs to
 * compare_numbers, which moves both positions on.
 */
#include "books/library.h"

#include "common/file_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// ASCII digits only: compare_numbers subtracts code units, which would mean nothing between digits
// of different scripts.
bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares the digit runs at a[i] and b[j] by value and moves past them;
// leading zeros are compared last, in `zeros`.
int compare_numbers(const QString &a, int &i, const QString &b, int &j, int &zeros)
{
    int za = 0;
    int zb = 0;
    // Stops before the last digit, so that a run of zeros keeps one: "000" is read as "0" with two
    // zeros skipped.
    while (i < a.size() && a.at(i) == QLatin1Char('0') && i + 1 < a.size() && is_digit(a.at(i + 1))) {
        ++i;
        ++za;
    }
    while (j < b.size() && b.at(j) == QLatin1Char('0') && j + 1 < b.size() && is_digit(b.at(j + 1))) {
        ++j;
        ++zb;
    }
    int ea = i;
    int eb = j;
    while (ea < a.size() && is_digit(a.at(ea)))
        ++ea;
    while (eb < b.size() && is_digit(b.at(eb)))
        ++eb;
    // Nothing is converted to an integer, so a run of digits cannot overflow one. "10" against "9"
    // gives 2 - 1 = 1; "12" against "15" ties here and gives -3 in the loop below.
    int result = (ea - i) - (eb - j);  // more digits, larger number
    for (int k = 0; result == 0 && k < ea - i; ++k)
        result = a.at(i + k).unicode() - b.at(j + k).unicode();
    // The first run that differs in zeros decides: "a01b1" against "a1b01" keeps the 1 of its
    // first run.
    if (zeros == 0)
        zeros = za - zb;
    i = ea;
    j = eb;
    return result;
}

QString path_key(const QString &path)
{
    if (file_names_fold_case())
        return listed_path_key(path, true);
    // A path where nothing exists has no canonical form. Its cleaned absolute path serves instead,
    // or all missing books would share one empty key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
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
        // Marked before going down, so that a link leading back to a parent folder ends the walk
        // there instead of recursing without end.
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
            // isDir() follows links, so a linked folder is walked too, and a folder named "x.epub"
            // is walked rather than taken for a book.
            if (entry.isDir())
                walk(path);
            else if (entry.suffix().compare(QLatin1String("epub"), Qt::CaseInsensitive) == 0)
                add_book(path);
        }
    }
};

}  // namespace

int compare_names(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    int zeros = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a.at(i)) && is_digit(b.at(j))) {
            const int numbers = compare_numbers(a, i, b, j, zeros);
            if (numbers != 0)
                return numbers;
            continue;
        }
        const int letters = a.at(i).toCaseFolded().unicode() - b.at(j).toCaseFolded().unicode();
        if (letters != 0)
            return letters;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // The names differ at most in zeros and case here: "Vol 2" comes before "Vol 02", as 0 - 1 =
    // -1.
    if (zeros != 0)
        return zeros;
    // Case counts here, so the result is 0 for identical names only and the sorted order does not
    // depend on how the entries were listed.
    return a.compare(b);
}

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

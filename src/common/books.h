// Naming of output files and the conversion of one listed book: the rules
// that the window's conversion run and the batch command line share.
#pragma once

#include <QString>

#include <atomic>

// Safe file name of a title: the characters / : * \ ? < > | ' " become "_",
// control characters (codes 0 to 31) go, one trailing "_" is dropped, and at
// most the first 80 code points stay.
QString replaceChar(const QString &text);

// `path` when nothing (file or folder) exists there; otherwise the first of
// "stem(1).ext", "stem(2).ext", ... at which nothing exists. The extension
// is the file name from its last dot on; a name whose dots all stand at its
// beginning has none.
QString choosename(const QString &path);

// File name for a book's output: the title's safe name followed by `ext`.
// When the title's safe name is empty, the safe name of the book file's stem
// (`bookpath`) serves, and "book" when that is empty too.
QString dst_filename(const QString &title, const QString &ext, const QString &bookpath = QString());

// Title of a book: its metadata title when present and not empty, otherwise
// the file name without its last extension.
QString book_title(const QString &meta_title, const QString &bookpath);

// Moves the finished file `from` onto `wanted`, never replacing anything:
// when `wanted` is taken (also by a file that appeared after it was chosen),
// the next free name in the sense of choosename is used. Returns the path
// the file now has; on failure `from` is removed, the result is empty and
// `error` says why.
QString place_output(const QString &from, const QString &wanted, QString *error = nullptr);

// Outcome of converting one book into a folder.
struct BookOutcome {
    bool ok = false;         // a PDF of this conversion stands at dstpath
    bool cancelled = false;  // the cancellation flag ended the conversion
    QString dstpath;         // where the PDF is (ok) or was to go
    QString error;           // the engine's failure text, if it failed
};

// Converts `filepath` into `folder` under the free name made from `title`
// (dst_filename, choosename). The engine writes to a private file beside the
// chosen name, which is then put in place by place_output; a cancelled or
// failed conversion leaves no file of its own behind. Never throws.
BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const std::atomic_bool *cancel = nullptr);

// Names of output files: a title's safe file name, and the first free name
// beside the ones that are taken.
#pragma once

#include <QString>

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

// True when something stands at `path`: a file, a folder, or a link, even
// a dangling one.
bool name_taken(const QString &path);

// Names of output files: a title's safe file name, and the first free name
// beside the ones that are taken.
#pragma once

#include <QString>

// Safe file name of a title: the characters / : * \ ? < > | ' " become "_",
// control characters (codes 0 to 31) go, dots and blanks at either end go
// (a name must neither hide nor end in a way Windows cannot open), one
// trailing "_" is dropped, and at most the first 80 code points stay. A
// name that Windows reserves for a device (CON, PRN, AUX, NUL, COM0 to COM9,
// LPT0 to LPT9, in any case, alone or before a dot) gets "_" after the
// device's name, on every platform. May be empty.
QString replaceChar(const QString &text);

// `path` when nothing (file or folder) exists there; otherwise the first of
// "stem(1).ext", "stem(2).ext", ... at which nothing exists. The extension
// is the file name from its last dot on; a name whose dots all stand at its
// beginning has none. Where the file system counts a name's bytes (Linux,
// macOS), the stem of each candidate is shortened as fit_name does, so that
// the whole name fits the folder's limit (at most 255 bytes).
QString choosename(const QString &path);

// `stem` + `suffix` + `ext`, with `stem` shortened at a character boundary
// (never inside a character or a cluster of combined characters; blanks and
// dots left at the cut go too) until the name's UTF-8 form has at most
// `max_bytes` bytes. A negative `max_bytes` sets no limit.
QString fit_name(const QString &stem, const QString &suffix, const QString &ext, int max_bytes);

// The longest file name, in bytes, that choosename makes in `folder`: the
// file system's own limit, at most 255; -1 where names are not counted in
// bytes (Windows, whose limit an 80-character name never reaches).
int name_byte_limit(const QString &folder);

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

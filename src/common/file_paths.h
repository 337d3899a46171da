// Paths handed to C libraries and compared as the file system compares them.
#pragma once

#include "common/native_path.h"

#include <QByteArray>
#include <QString>

// The bytes of `path` that a C library (libzip, qpdf, the C runtime's fopen,
// POSIX open) takes as a file name on this platform: the file system's own
// encoding on Unix, UTF-8 on Windows, where libzip and qpdf turn UTF-8 names
// into wide ones (the local 8-bit code page would lose every character
// outside it). Every call that gives such a library a path goes through it.
QByteArray path_bytes(const QString &path);

// `path` in the form that the system's own file calls take (OwnerLock,
// CreateFileW, open()): path_bytes as wide text on Windows (the long form
// included), path_bytes itself elsewhere.
NativePath native_path(const QString &path);

// path_bytes for Windows (`windows` true) or for a Unix system. On Windows
// the bytes are UTF-8; an absolute path too long for the classic limit of
// the Windows file functions is given the "\\?\" form ("\\?\UNC\" for a
// share), cleaned and with backslashes, which opens it whatever the system's
// long-path setting.
QByteArray path_bytes_for(bool windows, const QString &path);

// True where file names that differ only in case (and, on macOS, in Unicode
// normalisation) name one file: Windows and macOS.
bool file_names_fold_case();

// The key under which the book list tells books apart: the path's exact
// text where the file system tells case apart; where it folds case
// (`folds_case`), the canonical path of an existing file (links resolved),
// else the cleaned absolute path, folded to one case and one Unicode
// normalisation, so that "A.epub" and "a.epub" are one book.
QString listed_path_key(const QString &path, bool folds_case);

// A name as a file system that folds case and Unicode normalisation sees
// it: names with equal keys are one file there.
QString folded_name(const QString &name);

// The path that a C library or the system gave as bytes (the inverse of
// path_bytes: UTF-8 on Windows, the file system's encoding on Unix).
QString path_from_bytes(const QByteArray &bytes);

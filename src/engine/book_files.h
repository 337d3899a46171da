// The files of a book unpacked into its temporary folder: what a reference
// inside the book may reach, and reading its documents safely.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;
class QFileDevice;

namespace epub2pdf {

namespace engine {

// While a conversion runs on this thread, paths built from references inside
// the book count only when they lie inside its temporary folder. Outside a
// conversion (functions called on their own) every path counts.
class ContainmentScope {
public:
    explicit ContainmentScope(const QString &root);
    ~ContainmentScope();
    ContainmentScope(const ContainmentScope &) = delete;
    ContainmentScope &operator=(const ContainmentScope &) = delete;

private:
    const QString root_;
    const QString *previous_;
};

// True when `path`, with "." and ".." resolved, lies inside the current
// temporary folder (always true outside a conversion).
bool is_contained(const QString &path);

// True when `path` names an existing regular file inside the temporary folder.
bool is_usable_file(const QString &path);

// The system's text for a failed operation on `file` ("unknown failure" when
// Qt left none).
QString file_error(const QFileDevice &file);

// Throws the failure of writing the file of `member` of `book` as it is
// unpacked: the disk is full (FailureKind::DiskFull), or `file`'s error
// (CannotUnpack, after `what`: "cannot write its file").
[[noreturn]] void fail_unpacking(const QString &book, const QString &member, const QString &what,
                                 const QFileDevice &file);

// Opens `path` for reading into `file`. Throws std::runtime_error naming
// the path and the cause ("no such file", "is a folder", or the system's
// text) when it cannot; a path outside the temporary folder has no file.
void open_for_reading(QFile &file, const QString &path);
// Largest document (package document, NCX, navigation document, page) that
// is read: real ones have a few MiB at most, and parsing needs several times
// a document's size in memory.
constexpr qint64 MAX_DOCUMENT_SIZE = 16 << 20;

// Reads a whole file of at most MAX_DOCUMENT_SIZE bytes; throws like
// open_for_reading, or with the system's text of a failed read.
QByteArray read_whole_file(const QString &path);

// Reads a whole file that must be valid UTF-8 text. Throws std::runtime_error
// with the failure's text when it cannot be read or decoded.
QString read_utf8_file(const QString &path);

}  // namespace engine

}  // namespace epub2pdf

#include "engine/book_files.h"
#include "engine/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {
// The root of the innermost scope on this thread. A plain pointer: a
// thread_local object with a destructor is unsafe where thread-local storage
// is emulated (MinGW frees a thread's copy before the destructor runs).
thread_local const QString *t_scope_root = nullptr;
}  // namespace

ContainmentScope::ContainmentScope(const QString &root)
    : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())), previous_(t_scope_root)
{
    t_scope_root = &root_;
}

ContainmentScope::~ContainmentScope()
{
    t_scope_root = previous_;
}

bool is_contained(const QString &path)
{
    if (t_scope_root == nullptr || t_scope_root->isEmpty())
        return true;
    const QString &root = *t_scope_root;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (clean == root)
        return true;
    if (!clean.startsWith(root + QLatin1Char('/')))
        return false;
    // A symbolic link inside the book must not lead out of the folder either.
    const QString real = QFileInfo(clean).canonicalFilePath();
    const QString real_root = QFileInfo(root).canonicalFilePath();
    return real.isEmpty() || real == real_root || real.startsWith(real_root + QLatin1Char('/'));
}

QString file_error(const QFileDevice &file)
{
    return file.error() == QFileDevice::NoError ? QStringLiteral("unknown failure") : file.errorString();
}

void fail_unpacking(const QString &book, const QString &member, const QString &what, const QFileDevice &file)
{
    // Qt keeps the system's words for a failed write.
    if (file.error() != QFileDevice::NoError && file.errorString() == QString::fromLocal8Bit(std::strerror(ENOSPC)))
        fail(Failure{book, member, FailureKind::DiskFull, QStringLiteral("unpacking it into the temporary folder")});
    fail(Failure{book, member, FailureKind::CannotUnpack, what + QStringLiteral(": ") + file_error(file)});
}

bool is_usable_file(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && is_contained(path);
}

void open_for_reading(QFile &file, const QString &path)
{
    // The reason is told from what is there; only a file that is there is
    // opened, and then the system says why that failed.
    const QFileInfo info(path);
    QString reason;
    check_not_encrypted(path);
    if (!is_contained(path) || !info.exists())
        fail(FailureKind::NoSuchFile, path);
    else if (info.isDir())
        reason = QStringLiteral("is a folder");
    else if (!info.isFile())
        reason = QStringLiteral("not a regular file");
    else {
        file.setFileName(path);
        if (file.open(QIODevice::ReadOnly))
            return;
        reason = file.errorString();
    }
    fail(FailureKind::CannotOpen, path, reason);
}

QByteArray read_whole_file(const QString &path)
{
    QFile file;
    open_for_reading(file, path);
    if (file.size() > MAX_DOCUMENT_SIZE)
        fail(FailureKind::CannotRead, path,
             QString::number(file.size()) + QStringLiteral(" bytes, more than the ") +
                 QString::number(MAX_DOCUMENT_SIZE) + QStringLiteral(" a document of the book may have"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(FailureKind::CannotRead, path, file.errorString());
    return bytes;
}

QString read_utf8_file(const QString &path)
{
    const QByteArray bytes = read_whole_file(path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        fail(FailureKind::DamagedDocument, path, QStringLiteral("not UTF-8 text"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

}  // namespace engine

}  // namespace epub2pdf

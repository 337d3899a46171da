#include "engine/book_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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
    if (!is_contained(path) || !info.exists())
        reason = QStringLiteral("no such file");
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
    throw std::runtime_error(("Cannot open " + path + ": " + reason).toStdString());
}

QByteArray read_whole_file(const QString &path)
{
    QFile file;
    open_for_reading(file, path);
    if (file.size() > MAX_DOCUMENT_SIZE)
        throw std::runtime_error(("Cannot read " + path + ": " + QString::number(file.size()) +
                                  " bytes, more than the " + QString::number(MAX_DOCUMENT_SIZE) +
                                  " a document of the book may have")
                                     .toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    return bytes;
}

QString read_utf8_file(const QString &path)
{
    const QByteArray bytes = read_whole_file(path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error(("Cannot decode " + path + " as UTF-8").toStdString());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

}  // namespace engine

}  // namespace epub2pdf

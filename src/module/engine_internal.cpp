/*
 * Keeps two values per thread, the folder that book paths must stay in and the cancellation flag,
 * and offers file helpers that obey the first. Each scope saves the value it replaces and puts it
 * back at its end, so nested scopes must end in reverse order. is_usable_file and read_utf8_file
 * consult is_contained, while join_ref only builds a path.
 */
#include "module/engine_internal.h"

#include "module/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {
thread_local QString t_root;
thread_local const std::atomic_bool *t_cancel = nullptr;
}

CancelScope::CancelScope(const std::atomic_bool *flag) : previous_(t_cancel)
{
    t_cancel = flag;
}

CancelScope::~CancelScope()
{
    t_cancel = previous_;
}

const std::atomic_bool *current_cancel()
{
    return t_cancel;
}

void check_cancel(const std::atomic_bool *flag)
{
    if (flag && flag->load(std::memory_order_relaxed))
        throw Cancelled();
}

ContainmentScope::ContainmentScope(const QString &root) : previous_(t_root)
{
    t_root = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

ContainmentScope::~ContainmentScope()
{
    t_root = previous_;
}

bool is_contained(const QString &path)
{
    if (t_root.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (clean == t_root)
        return true;
    // The added slash matters: with the root /tmp/a, the path /tmp/ab/x shares the prefix but lies
    // outside.
    if (!clean.startsWith(t_root + QLatin1Char('/')))
        return false;
    // A symbolic link inside the book must not lead out of the folder either.
    const QString real = QFileInfo(clean).canonicalFilePath();
    // The root is resolved too, since it may itself be reached through a link. A path that names
    // nothing has an empty canonical form and rests on the text comparison above.
    const QString real_root = QFileInfo(t_root).canonicalFilePath();
    return real.isEmpty() || real == real_root || real.startsWith(real_root + QLatin1Char('/'));
}

QString join_ref(const QString &folder, const QString &ref)
{
    const QString plain = QDir::cleanPath(QDir(folder).filePath(ref));
    // The reference as written wins, so a file really named "a%20b" is found before one named "a
    // b".
    if (QFileInfo::exists(plain))
        return plain;
    const QString decoded_ref = QUrl::fromPercentEncoding(ref.toUtf8());
    if (decoded_ref != ref) {
        const QString decoded = QDir::cleanPath(QDir(folder).filePath(decoded_ref));
        if (QFileInfo::exists(decoded))
            return decoded;
    }
    return plain;
}

bool is_usable_file(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && is_contained(path);
}

QString read_utf8_file(const QString &path)
{
    if (!is_contained(path))
        throw std::runtime_error(("No such file: " + path).toStdString());
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot open " + path + ": " +
                                  (QFileInfo(path).isDir() ? QStringLiteral("is a folder") : file.errorString()))
                                     .toStdString());
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the file an error, as no more bytes will
    // follow.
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

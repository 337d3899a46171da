#include "common/books.h"

#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <exception>

#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const int SAFE_NAME_LENGTH = 80;

// Position of the extension's dot in the file name part of `path`, or -1.
int extension_dot(const QString &path)
{
    const int name_start = int(path.lastIndexOf(QLatin1Char('/'))) + 1;
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot < name_start)
        return -1;
    for (int i = name_start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return dot;
    }
    return -1;  // only leading dots: no extension
}

bool exists_at(const QString &path)
{
    // A dangling link occupies the name as well.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

enum class Rename { Done, Taken, Failed };

// Renames without ever replacing what stands at `to`.
Rename rename_noreplace(const QString &from, const QString &to, QString *error)
{
#if defined(Q_OS_LINUX)
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return Rename::Done;
    if (errno == EEXIST)
        return Rename::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return Rename::Failed;
    }
    // A file system without no-replace renames: a hard link claims the name
    // atomically as well.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return Rename::Done;
    }
    if (errno == EEXIST)
        return Rename::Taken;
#elif defined(Q_OS_MACOS)
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renamex_np(src.constData(), dst.constData(), RENAME_EXCL) == 0)
        return Rename::Done;
    if (errno == EEXIST)
        return Rename::Taken;
#endif
    // QFile never replaces an existing file (on Windows a move without
    // MOVEFILE_REPLACE_EXISTING).
    QFile file(from);
    if (file.rename(to))
        return Rename::Done;
    if (exists_at(to))
        return Rename::Taken;
    *error = file.errorString();
    return Rename::Failed;
}

// A name beside `wanted` that nothing has, for the engine to write to.
QString private_name_beside(const QString &wanted)
{
    const QFileInfo info(wanted);
    for (;;) {
        const QString candidate = info.dir().filePath(
            QStringLiteral(".%1.%2.part")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!exists_at(candidate))
            return candidate;
    }
}

}  // namespace

QString replaceChar(const QString &text)
{
    static const QString unsafe = QStringLiteral("/:*\\?<>|'\"");
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 32)
            continue;
        safe.append(unsafe.contains(c) ? QLatin1Char('_') : c);
    }
    if (safe.endsWith(QLatin1Char('_')))
        safe.chop(1);
    // Counted in code points: a surrogate pair is one character.
    int points = 0;
    for (int i = 0; i < safe.size(); ++i) {
        if (points == SAFE_NAME_LENGTH) {
            safe.truncate(i);
            break;
        }
        if (safe.at(i).isHighSurrogate() && i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate())
            ++i;
        ++points;
    }
    return safe;
}

QString choosename(const QString &path)
{
    if (!exists_at(path))
        return path;
    const int dot = extension_dot(path);
    const QString stem = dot < 0 ? path : path.left(dot);
    const QString ext = dot < 0 ? QString() : path.mid(dot);
    for (qint64 i = 1;; ++i) {
        const QString candidate = stem + QLatin1Char('(') + QString::number(i) + QLatin1Char(')') + ext;
        if (!exists_at(candidate))
            return candidate;
    }
}

QString dst_filename(const QString &title, const QString &ext, const QString &bookpath)
{
    QString name = replaceChar(title);
    if (name.isEmpty())
        name = replaceChar(QFileInfo(bookpath).completeBaseName());
    if (name.isEmpty())
        name = QStringLiteral("book");
    return name + ext;
}

QString book_title(const QString &meta_title, const QString &bookpath)
{
    if (!meta_title.isEmpty())
        return meta_title;
    return QFileInfo(bookpath).completeBaseName();
}

QString place_output(const QString &from, const QString &wanted, QString *error)
{
    QString why;
    // Each round takes the name that was free a moment ago; only a file
    // that appears at it in between makes another round.
    for (int round = 0; round < 1000; ++round) {
        const QString target = choosename(wanted);
        switch (rename_noreplace(from, target, &why)) {
        case Rename::Done:
            return target;
        case Rename::Taken:
            continue;
        case Rename::Failed:
            break;
        }
        break;
    }
    if (why.isEmpty())
        why = QStringLiteral("no free name for ") + wanted;
    QFile::remove(from);
    if (error)
        *error = QStringLiteral("Cannot write ") + wanted + QStringLiteral(": ") + why;
    return QString();
}

BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const std::atomic_bool *cancel)
{
    BookOutcome outcome;
    outcome.dstpath = choosename(QDir(folder).filePath(dst_filename(title, QStringLiteral(".pdf"), filepath)));
    const QString part = private_name_beside(outcome.dstpath);
    try {
        epub2pdf::convert(filepath, part, cancel);
    } catch (const epub2pdf::Cancelled &) {
        outcome.cancelled = true;
    } catch (const std::exception &e) {
        // The private name means nothing to a reader of the log.
        outcome.error = QString::fromUtf8(e.what()).replace(part, outcome.dstpath);
    } catch (...) {
        outcome.error = QStringLiteral("unknown failure");
    }
    if (outcome.cancelled) {
        QFile::remove(part);
        return outcome;
    }
    // A failure after the PDF was complete still leaves a converted book.
    if (QFileInfo(part).isFile()) {
        QString why;
        const QString placed = place_output(part, outcome.dstpath, &why);
        if (placed.isEmpty()) {
            if (outcome.error.isEmpty())
                outcome.error = why;
        } else {
            outcome.dstpath = placed;
            outcome.ok = true;
        }
    }
    QFile::remove(part);
    return outcome;
}

#include "books/placing.h"

#include "books/naming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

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
    if (name_taken(to))
        return Rename::Taken;
    *error = file.errorString();
    return Rename::Failed;
}

}  // namespace

QString private_name_beside(const QString &wanted)
{
    const QFileInfo info(wanted);
    for (;;) {
        const QString candidate = info.dir().filePath(
            QStringLiteral(".%1.%2.part")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!name_taken(candidate))
            return candidate;
    }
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

#include "books/naming.h"

#include <QFileInfo>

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

}  // namespace

bool name_taken(const QString &path)
{
    // A dangling link occupies the name as well.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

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
    if (!name_taken(path))
        return path;
    const int dot = extension_dot(path);
    const QString stem = dot < 0 ? path : path.left(dot);
    const QString ext = dot < 0 ? QString() : path.mid(dot);
    for (qint64 i = 1;; ++i) {
        const QString candidate = stem + QLatin1Char('(') + QString::number(i) + QLatin1Char(')') + ext;
        if (!name_taken(candidate))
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

#include "books/naming.h"

#include "common/file_paths.h"
#include "common/os_calls.h"
#include "common/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace {

const int SAFE_NAME_LENGTH = 80;
const int NAME_BYTES = 255;

// Position of the extension's dot in the file name part of `path`, or -1.
int extension_dot(const QString &path)
{
    // Dots in folder names do not count: in "a.b/book" the last dot is at 1, before the name's
    // start at 4, which gives -1.
    const int name_start = int(path.lastIndexOf(QLatin1Char('/'))) + 1;
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot < name_start)
        return -1;
    // A character other than a dot must come before the extension: "..a.pdf" gives 3, "..pdf"
    // gives -1.
    for (int i = name_start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return dot;
    }
    return -1;  // only leading dots: no extension
}

bool is_dot_or_blank(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace();
}

void trim_dots_and_blanks(QString &text)
{
    int start = 0;
    while (start < text.size() && is_dot_or_blank(text.at(start)))
        ++start;
    int end = int(text.size());
    // Stops at `start`, so a text of nothing but dots and blanks ends up empty instead of giving a
    // negative length.
    while (end > start && is_dot_or_blank(text.at(end - 1)))
        --end;
    text = text.mid(start, end - start);
}

// Keeps the first `points` code points: a surrogate pair is one.
void keep_code_points(QString &text, int points)
{
    int counted = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Tested only where a code point begins, so the cut cannot split a surrogate pair. A lone
        // surrogate counts as one.
        if (counted == points) {
            text.truncate(i);
            return;
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++counted;
    }
}

// Length of the device name that `text` begins with, when the part before
// its first dot (blanks at its end aside) is one that Windows reserves;
// otherwise 0.
int reserved_device_length(const QString &text)
{
    int end = int(text.indexOf(QLatin1Char('.')));
    if (end < 0)
        end = int(text.size());
    // "con .txt" is cut to "con" here, so it is found in the list and 3 is returned.
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    const QString base = text.left(end).toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (plain.contains(base))
        return end;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar n = base.at(3);
        // Windows counts the superscript digits 1, 2 and 3 as digits here.
        if ((n >= QLatin1Char('0') && n <= QLatin1Char('9')) || n == QChar(0x00B9) || n == QChar(0x00B2) ||
            n == QChar(0x00B3))
            return end;
    }
    return 0;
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
    // Trimmed before the test for "_", which would otherwise miss it: "Why? " becomes "Why_ ",
    // then "Why_", then "Why".
    trim_dots_and_blanks(safe);
    if (safe.endsWith(QLatin1Char('_')))
        safe.chop(1);
    // Follows the trimming, because the device must stand at the very beginning to be seen, and
    // precedes the cut, so that the added "_" counts among the 80: "nul.txt" becomes "nul_.txt".
    if (const int device = reserved_device_length(safe))
        safe.insert(device, QLatin1Char('_'));
    keep_code_points(safe, SAFE_NAME_LENGTH);
    // The drop and the cut may leave a blank or a dot at the end.
    trim_dots_and_blanks(safe);
    return safe;
}

QString fit_name(const QString &stem, const QString &suffix, const QString &ext, int max_bytes)
{
    QString name = stem + suffix + ext;
    if (max_bytes < 0 || name.toUtf8().size() <= max_bytes)
        return name;
    // Only the stem gives way; the number and the extension stay whole. With a limit of 255, "(1)"
    // and ".pdf" leave 248 bytes.
    const int room = max_bytes - int((suffix + ext).toUtf8().size());
    // The longest start of the stem that ends at a character boundary and fits.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, stem);
    int cut = 0;
    int bytes = 0;
    // toNextBoundary gives -1 after the end, which stops the loop. A cluster is measured as a
    // whole: an "e" with a combining acute accent takes 3 bytes and is kept or dropped together.
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        const int more = int(QStringView(stem).mid(cut, next - cut).toUtf8().size());
        if (bytes + more > room)
            break;
        bytes += more;
        cut = int(next);
    }
    QString kept = stem.left(cut);
    while (!kept.isEmpty() && is_dot_or_blank(kept.back()))
        kept.chop(1);
    return kept + suffix + ext;
}

int name_byte_limit(const QString &folder)
{
    if (ON_WINDOWS)
        return -1;
    const long limit = folder_name_max(path_bytes(folder).toStdString());
    return limit > 0 && limit < NAME_BYTES ? int(limit) : NAME_BYTES;
}

namespace {

// The `n`-th name that choosename tries for `path` in a folder whose names
// may have `limit` bytes.
QString candidate_in(const QString &path, qint64 n, int limit)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = extension_dot(path);
    const QString stem = path.mid(slash + 1, (dot < 0 ? int(path.size()) : dot) - slash - 1);
    const QString ext = dot < 0 ? QString() : path.mid(dot);
    const QString suffix = n == 0 ? QString() : QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
    return path.left(slash + 1) + fit_name(stem, suffix, ext, limit);
}

int folder_limit(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return name_byte_limit(slash < 0 ? QStringLiteral(".") : path.left(slash + 1));
}

}  // namespace

QString candidate_name(const QString &path, qint64 n)
{
    return candidate_in(path, n, folder_limit(path));
}

QString choosename(const QString &path, qint64 first)
{
    const int limit = folder_limit(path);
    for (qint64 i = first;; ++i) {
        const QString candidate = candidate_in(path, i, limit);
        if (!name_taken(candidate))
            return candidate;
    }
}

QString dst_filename(const QString &title, const QString &ext, const QString &bookpath)
{
    QString name = replaceChar(title);
    // A title of "?" alone gets here empty: it becomes "_", which is then dropped as a trailing
    // one.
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

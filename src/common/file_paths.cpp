#include "common/file_paths.h"

#include "common/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Below this many UTF-16 units a path opens on every Windows; the classic
// limit of a folder path (MAX_PATH less room for an 8.3 file name).
constexpr int WINDOWS_SHORT_PATH = 248;

bool is_drive_absolute(const QString &p)
{
    return p.size() >= 3 && p.at(0).isLetter() && p.at(1) == QLatin1Char(':') &&
           (p.at(2) == QLatin1Char('/') || p.at(2) == QLatin1Char('\\'));
}

bool is_unc(const QString &p)
{
    return p.size() > 2 && (p.at(0) == QLatin1Char('/') || p.at(0) == QLatin1Char('\\')) &&
           (p.at(1) == QLatin1Char('/') || p.at(1) == QLatin1Char('\\')) && p.at(2) != QLatin1Char('?') &&
           p.at(2) != QLatin1Char('.');
}

// "a\b/../c" -> "a\c": steps resolved, backslashes only. The "\\?\" form
// takes the path as it stands, so it must be clean.
QString clean_backslashed(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString clean = QDir::cleanPath(slashed);
    clean.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return clean;
}

QString windows_long_form(const QString &path)
{
    if (path.size() < WINDOWS_SHORT_PATH)
        return path;
    if (is_drive_absolute(path))
        return QStringLiteral("\\\\?\\") + clean_backslashed(path);
    if (is_unc(path))
        return QStringLiteral("\\\\?\\UNC\\") + clean_backslashed(path.mid(2));
    return path;  // relative, or already in a device form
}

}  // namespace

QByteArray path_bytes_for(bool windows, const QString &path)
{
    if (windows)
        return windows_long_form(path).toUtf8();
    return QFile::encodeName(path);
}

QByteArray path_bytes(const QString &path)
{
    return path_bytes_for(ON_WINDOWS, path);
}

NativePath native_path(const QString &path)
{
#if defined(_WIN32)
    return QString::fromUtf8(path_bytes(path)).toStdWString();
#else
    return path_bytes(path).toStdString();
#endif
}

bool file_names_fold_case()
{
    return ON_WINDOWS || ON_MACOS;
}

QString folded_name(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QString listed_path_key(const QString &path, bool folds_case)
{
    if (!folds_case)
        return path;
    const QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    return folded_name(canonical);
}

QString path_from_bytes(const QByteArray &bytes)
{
    return ON_WINDOWS ? QString::fromUtf8(bytes) : QFile::decodeName(bytes);
}

/*
 * Holds a conversion's per-thread state (root folder, cancel flag, page cache) and the helpers
 * that turn references in a book into paths and text. Objects that set such state restore the
 * former value when destroyed, so they must end in reverse order on the thread that made them; a
 * new thread starts with none of it. join_ref builds a path, is_contained judges it, and the
 * reading functions load it.
 */
#include "engine/engine_internal.h"

#include "engine/archive_pictures.h"

#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {
thread_local QString t_root;
thread_local const std::atomic_bool *t_cancel = nullptr;
thread_local PageSourceCache *t_pages = nullptr;

bool is_pattern_space(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0d);
}
}  // namespace

// Matches the prefix, one whitespace character, url( and the text up to the last ); of that line.
// In "background-image: url(a.jpg);" the fixed part takes 17 + 1 + 4 = 22 characters, so start is
// 22, end is 29, and the backward scan stops at q = 27, giving a.jpg. A null string means no
// match, an empty one a match with nothing between the brackets.
QString background_picture(const QString &text)
{
    static const QString prefix = QStringLiteral("background-image:");
    static const QString opening = QStringLiteral("url(");
    const qsizetype n = text.size();
    const qsizetype whole = prefix.size() + 1 + opening.size();  // up to the match's start
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(prefix, from);
        // Tested before the character after the prefix is looked at, which keeps the at() call
        // below inside the text.
        if (at < 0 || at + whole > n)
            return QString();
        if (!is_pattern_space(text.at(at + prefix.size())) ||
            QStringView(text).mid(at + prefix.size() + 1, opening.size()) != opening) {
            from = at + 1;
            continue;
        }
        // The match starts here and runs to the last ");" before the end of
        // its line ("." does not cross a line feed).
        const qsizetype start = at + whole;
        // The whitespace after the prefix may itself be a line feed, with url( on the next line,
        // so the end of the line is sought from start and not from the prefix.
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        for (qsizetype q = end - 2; q >= start; --q) {
            if (text.at(q) == QLatin1Char(')') && text.at(q + 1) == QLatin1Char(';')) {
                QString found = text.mid(start, q - start);
                return found.isNull() ? QString(QLatin1String("")) : found;  // an empty match is still one
            }
        }
        // No ");" after this start on its line, so none after any later
        // start on the same line either: go on from the last place where a
        // prefix could still end on the next line.
        from = std::max(at + 1, end - prefix.size());
    }
}

PageSourceCache::PageSourceCache() : previous_(t_pages)
{
    t_pages = this;
}

PageSourceCache::~PageSourceCache()
{
    t_pages = previous_;
}

PageSourceCache *PageSourceCache::current()
{
    return t_pages;
}

// Null means that nothing is stored for the page. The pointer leads into the cache, so it must not
// be used once the cache is gone.
const PageSourceCache::Entry *PageSourceCache::find(const QString &page) const
{
    const auto it = entries_.constFind(page);
    return it == entries_.constEnd() ? nullptr : &it.value();
}

void PageSourceCache::store(const QString &page, const Entry &entry)
{
    entries_.insert(page, entry);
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
    if (!clean.startsWith(t_root + QLatin1Char('/')))
        return false;
    // A symbolic link inside the book must not lead out of the folder either.
    const QString real = QFileInfo(clean).canonicalFilePath();
    const QString real_root = QFileInfo(t_root).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so such a path passes on its
    // spelling alone.
    return real.isEmpty() || real == real_root || real.startsWith(real_root + QLatin1Char('/'));
}

// Tries the reference as written first and percent-decoded second, so a file really named
// a%20b.jpg wins over one named "a b.jpg". When neither is there the undecoded path comes back, so
// the result is no proof that a file exists.
QString join_ref(const QString &folder, const QString &ref)
{
    const ArchivePictures *pictures = ArchiveScope::current();
    auto exists = [pictures](const QString &path) {
        return QFileInfo::exists(path) || (pictures && pictures->contains(path));
    };
    const QString plain = QDir::cleanPath(QDir(folder).filePath(ref));
    if (exists(plain))
        return plain;
    const QString decoded_ref = QUrl::fromPercentEncoding(ref.toUtf8());
    if (decoded_ref != ref) {
        const QString decoded = QDir::cleanPath(QDir(folder).filePath(decoded_ref));
        if (exists(decoded))
            return decoded;
    }
    return plain;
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
    // Tested before reading, so that an oversized file is not loaded first: 16 << 20 allows
    // 16777216 bytes, and one more throws.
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
    // Stateless makes a sequence cut off at the end of the data an error, instead of holding it
    // back for a next call.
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

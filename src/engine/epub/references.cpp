/*
 * Looks a reference up as written, then percent-decoded, asking the thread's current archive
 * pictures before the disk. A scope object sets that thread-local pointer and its destructor puts
 * the former one back, so scopes nest when they end in reverse order.
 */
#include "engine/epub/references.h"

#include "engine/pictures/archive_pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace epub2pdf {

namespace engine {

namespace {
thread_local const ArchivePictures *current_pictures = nullptr;
}

ArchiveScope::ArchiveScope(const ArchivePictures *pictures) : previous_(current_pictures)
{
    // Only the pointer is kept: the pictures must outlive the scope.
    current_pictures = pictures;
}

ArchiveScope::~ArchiveScope()
{
    current_pictures = previous_;
}

const ArchivePictures *ArchiveScope::current()
{
    return current_pictures;
}

QString join_ref(const QString &folder, const QString &ref)
{
    const ArchivePictures *pictures = ArchiveScope::current();
    // The pictures left in the archive first: no call to the file system
    // for each of them.
    auto exists = [pictures](const QString &path) {
        return (pictures && pictures->contains(path)) || QFileInfo::exists(path);
    };
    // Tried undecoded first, so that a file whose name really holds "%20" is found.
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

}  // namespace engine

}  // namespace epub2pdf

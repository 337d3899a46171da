/*
 * Clears up after ended runs, temporary folders first, then the staging files of each distinct
 * output folder. A staging file is renamed to a proper book name when it holds a whole PDF and
 * removed otherwise. Either step needs its owner lock first, which keeps the files of running
 * conversions out of reach.
 */
#include "books/leftovers.h"

#include "books/naming.h"
#include "books/placing.h"
#include "common/file_paths.h"
#include "common/log.h"
#include "common/owner_lock.h"
#include "common/staging.h"
#include "engine/epub2pdf.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

void clean_folder(const QString &folder, const QDateTime &fresh)
{
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral(".vellumark-*.part")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        // The name pattern only narrows the listing; is_staging_name decides. A recently changed
        // file is skipped, as its program may not hold the lock yet.
        if (!is_staging_name(file.fileName()) || file.isSymLink() ||
            file.fileTime(QFileDevice::FileModificationTime).toUTC() > fresh)
            continue;
        const QString path = file.filePath();
        // Lives to the end of this pass, so the lock is held during the rename or removal.
        owner_lock::OwnerLock lock;
        if (owner_lock::OwnerLock::take(native_path(path), lock) != owner_lock::OwnerLock::Probe::Free)
            continue;
        QString title;
        // An empty file goes straight to removal. A whole PDF that cannot be placed stays for a
        // later start.
        if (file.size() > 0 && epub2pdf::read_whole_pdf(path, &title)) {
            QString why;
            const QString placed =
                place_output(path, QDir(folder).filePath(dst_filename(title, QStringLiteral(".pdf"))), &why);
            if (placed.isEmpty())
                LOG_ERROR(QStringLiteral("Failed to name a converted book left by an ended run: ") + path +
                          QStringLiteral(": ") + why);
            else
                LOG_WARN(QStringLiteral("A converted book left by an ended run is now ") + placed);
        } else if (QFile::remove(path)) {
            LOG_DEBUG(QStringLiteral("Removed the partial output of an ended run: ") + path);
        }
    }
}

}  // namespace

void remove_leftovers(const QStringList &folders)
{
    for (const QString &folder : epub2pdf::remove_stale_temp_folders())
        LOG_DEBUG(QStringLiteral("Removed the temporary folder of an ended run: ") + folder);
    const QDateTime fresh = QDateTime::currentDateTimeUtc().addSecs(-owner_lock::FRESH_FILE_SECONDS);
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir())
            continue;
        // The canonical path makes a folder listed twice, or reached through a link, count once.
        const QString key = info.canonicalFilePath();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        clean_folder(folder, fresh);
    }
}

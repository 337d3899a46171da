/*
 * Makes and removes a conversion's temporary folder, and clears out folders left by programs that
 * have ended. Both sides meet at the owner file's lock: a live TempFolder holds it from
 * construction to destruction, and the cleanup removes a folder only after taking that lock
 * itself.
 */
#include "engine/temp_folder.h"

#include "engine/epub2pdf.h"
#include "common/file_paths.h"
#include "common/staging.h"
#include "engine/failure.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

namespace epub2pdf {

namespace engine {

namespace {

const QLatin1String OWNER_FILE(".owner");

}  // namespace

TempFolder::TempFolder()
{
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumark-XXXXXX")));
    if (!temp.isValid())
        fail(Failure{QString(), QString(), FailureKind::CannotWrite, "cannot make a temporary folder: " + temp.errorString()});
    std::string why;
    lock_ = owner_lock::OwnerLock::create(native_path(QDir(temp.path()).filePath(OWNER_FILE)), why);
    if (!lock_.held())
        fail(Failure{QString(), QString(), FailureKind::CannotWrite, "cannot make a temporary folder: " + QString::fromStdString(why)});  // removed by `temp`
    // Only from here does the folder outlive `temp`; a throw before this line lets its destructor
    // remove the folder.
    temp.setAutoRemove(false);
    path_ = temp.path();
}

TempFolder::~TempFolder()
{
    // The lock first: a file held open cannot be removed everywhere.
    lock_.release();
    rmdir(path_);
}

}  // namespace engine

QStringList remove_stale_temp_folders(const QString &area, int min_age_seconds)
{
    const QDir dir(area.isEmpty() ? QDir::tempPath() : area);
    // With min_age_seconds at 60, an owner file changed within the last minute counts as fresh and
    // its folder stays.
    const QDateTime fresh = QDateTime::currentDateTimeUtc().addSecs(-min_age_seconds);
    QStringList removed;
    const QFileInfoList folders =
        dir.entryInfoList({QStringLiteral("vellumark-??????")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        const QString owner = QDir(folder.filePath()).filePath(engine::OWNER_FILE);
        const QFileInfo owner_info(owner);
        // A matching name is not enough: a folder without a regular owner file of its own stays.
        if (!owner_info.isFile() || owner_info.isSymLink() ||
            owner_info.fileTime(QFileDevice::FileModificationTime).toUTC() > fresh)
            continue;
        owner_lock::OwnerLock lock;
        if (owner_lock::OwnerLock::take(native_path(owner), lock) != owner_lock::OwnerLock::Probe::Free)
            continue;
        // Released before rmdir for the same reason as in the destructor.
        lock.release();
        rmdir(folder.filePath());
        removed.append(folder.filePath());
    }
    return removed;
}

}  // namespace epub2pdf

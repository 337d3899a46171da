#include "books/output_folder.h"

#include "common/product.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const char *const NO_FOLDER = QT_TRANSLATE_NOOP("@default", "No output folder is set.");
const char *const NOT_A_FOLDER = QT_TRANSLATE_NOOP("@default", "%1 is a file, not a folder.");
const char *const NOT_WRITABLE = QT_TRANSLATE_NOOP("@default", "There is no permission to write in %1.");
const char *const REFUSED = QT_TRANSLATE_NOOP("@default", "The system refused to make it.");
const char *const NOT_MOUNTED = QT_TRANSLATE_NOOP("@default", "The disk or share of %1 is not there.");

// The nearest of `folder` and its parents that exists (as anything).
QString nearest_existing(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent. Without this test the climb would never end where even the
        // root does not exist, such as a missing drive.
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

// True when the first missing folder on the way to `folder` would be made
// where disks and shares are mounted (/media/USER/DISK, /mnt/DISK, ...):
// one not plugged in. Making it would put the books on the system's disk,
// under the name that the disk takes when it comes back. Where disks have
// drives of their own (Windows), nothing of the way is there, not even
// its root: a drive letter with no disk behind it.
bool on_missing_mount(const QString &folder)
{
    static const QStringList MOUNT_ROOTS{QStringLiteral("/media"), QStringLiteral("/mnt"),
                                         QStringLiteral("/run/media"), QStringLiteral("/Volumes")};
    const QString existing = nearest_existing(folder);
    return !QFileInfo::exists(existing) || MOUNT_ROOTS.contains(existing) ||
           MOUNT_ROOTS.contains(QFileInfo(existing).path());
}

}  // namespace

QString FolderProblem::english() const
{
    // A null `text`, as in a default FolderProblem, reads as REFUSED.
    return QString::fromLatin1(text ? text : REFUSED).arg(QDir::toNativeSeparators(path));
}

QString FolderProblem::translated() const
{
    return tr(text ? text : REFUSED).arg(QDir::toNativeSeparators(path));
}

bool make_folder(const QString &folder, FolderProblem *problem)
{
    FolderProblem found;
    if (folder.isEmpty()) {
        found.text = NO_FOLDER;
    } else if (QFileInfo(folder).isDir()) {
        return true;
    } else {
        const QString existing = nearest_existing(folder);
        const QFileInfo in_way(existing);
        if (in_way.exists() && !in_way.isDir()) {
            found.text = NOT_A_FOLDER;
            found.path = existing;
        } else if (on_missing_mount(folder)) {
            found.text = NOT_MOUNTED;
            found.path = folder;
        } else if (QDir().mkpath(folder) && QFileInfo(folder).isDir()) {
            return true;
        } else if (in_way.exists() && !in_way.isWritable()) {
            found.text = NOT_WRITABLE;
            found.path = existing;
        } else {
            found.text = REFUSED;
        }
    }
    if (problem)
        *problem = found;
    return false;
}

/*
 * Creates uniquely named files that the program holds through an owner lock. A StagingFile tries
 * random names until it has made and locked one, and its destructor removes that file unless
 * placed() was called or keep() moved the lock to a list that lives until the program ends.
 * can_write_in makes such a file as a probe.
 */
#include "common/staging.h"

#include "common/file_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <mutex>
#include <string>
#include <vector>

namespace {

const QLatin1String STAGING_PREFIX(".vellumark-");
const QLatin1String STAGING_SUFFIX(".part");
const int STAGING_DIGITS = 8;

// Locks of kept staging files: held until the program ends.
std::mutex g_kept_mutex;
std::vector<owner_lock::OwnerLock> g_kept;

}  // namespace

bool is_staging_name(const QString &file_name)
{
    // 11 + 8 + 5 = 24 characters; checking the length first keeps at() below within the name.
    if (file_name.size() != STAGING_PREFIX.size() + STAGING_DIGITS + STAGING_SUFFIX.size() ||
        !file_name.startsWith(STAGING_PREFIX) || !file_name.endsWith(STAGING_SUFFIX))
        return false;
    for (int i = 0; i < STAGING_DIGITS; ++i) {
        const QChar c = file_name.at(STAGING_PREFIX.size() + i);
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

StagingFile::StagingFile(const QString &folder)
{
    if (folder.isEmpty()) {
        error_ = QStringLiteral("no folder");
        return;
    }
    const QDir dir(folder);
    // A name that is taken (by another conversion, or a leftover) is
    // passed over; any other failure ends the attempt.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Eight hex digits hold any 32-bit number; smaller ones are padded, so 0x1a2b gives
        // 00001a2b.
        const QString name = STAGING_PREFIX +
                             QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), STAGING_DIGITS, 16,
                                                      QLatin1Char('0')) +
                             STAGING_SUFFIX;
        const QString candidate = dir.filePath(name);
        std::string why;
        bool exists = false;
        lock_ = owner_lock::OwnerLock::create(native_path(candidate), why, &exists);
        if (lock_.held()) {
            // Set only on success. error_ may still hold the text of a name passed over before, so
            // it counts only when isValid() is false.
            path_ = candidate;
            return;
        }
        error_ = QString::fromStdString(why);
        if (!exists)
            break;
    }
    if (!QFileInfo(folder).isDir())
        error_ = QStringLiteral("the folder does not exist");
}

StagingFile::~StagingFile()
{
    // Runs before the members are destroyed, so the file goes while its lock is still held.
    if (!path_.isEmpty() && !placed_ && lock_.held())
        QFile::remove(path_);
}

void StagingFile::keep()
{
    if (!lock_.held())
        return;
    std::lock_guard<std::mutex> guard(g_kept_mutex);
    g_kept.push_back(std::move(lock_));
}

bool can_write_in(const QString &folder, QString *why)
{
    if (folder.isEmpty()) {
        if (why)
            *why = QStringLiteral("no folder");
        return false;
    }
    StagingFile probe(folder);
    if (!probe.isValid() && why)
        *why = probe.error();
    // The probe is removed on return, by its destructor.
    return probe.isValid();
}

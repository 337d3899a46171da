#include "books/placing.h"

#include "books/naming.h"
#include "common/errno_text.h"
#include "common/file_paths.h"
#include "common/os_calls.h"
#include "common/platform.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <iterator>

namespace {

const PlacingSeams *g_seams = nullptr;

// Pauses between the tries of a rename that failed: about a second in all.
const int RETRY_PAUSES_MS[] = {50, 100, 150, 200, 250, 250};

enum class Rename { Done, Taken, Failed };

struct RenameResult {
    Rename how = Rename::Failed;
    QString why;
    bool source_gone = false;
};

RenameResult failed(int code)
{
    return {Rename::Failed, QString::fromStdString(errno_text(code)), code == ENOENT};
}

// Renames without ever replacing what stands at `to`.
RenameResult rename_noreplace(const QString &from, const QString &to)
{
    if (g_seams && g_seams->rename_error) {
        if (const int code = g_seams->rename_error())
            return failed(code);
    }
    // The system's own rename that never replaces (os_calls.h), where it
    // has one and the file system takes it.
    int code = 0;
    const bool use_renameat2 = !(g_seams && g_seams->no_rename_noreplace);
    switch (rename_no_replace(path_bytes(from).toStdString(), path_bytes(to).toStdString(), use_renameat2, code)) {
    case NoReplaceRename::Done:
        return {Rename::Done, QString(), false};
    case NoReplaceRename::Taken:
        return {Rename::Taken, QString(), false};
    case NoReplaceRename::Failed:
        return failed(code);
    case NoReplaceRename::Unsupported:
        break;
    }
    if (ON_WINDOWS) {
        // Not QFile::rename: when its move fails (the name taken a moment
        // after it looked), it copies onto the name, truncating what another
        // program has just placed there.
        std::string why;
        switch (move_without_replacing(path_bytes(from).toStdString(), path_bytes(to).toStdString(), why)) {
        case MoveOutcome::Moved:
            return {Rename::Done, QString(), false};
        case MoveOutcome::Taken:
            return {Rename::Taken, QString(), false};
        case MoveOutcome::SourceGone:
            return {Rename::Failed, QString::fromStdString(why), !QFile::exists(from)};
        case MoveOutcome::Failed:
            break;
        }
        return {Rename::Failed, QString::fromStdString(why), false};
    }
    // QFile never replaces an existing file.
    QFile file(from);
    if (file.rename(to))
        return {Rename::Done, QString(), false};
    if (name_taken(to))
        return {Rename::Taken, QString(), false};
    return {Rename::Failed, file.errorString(), !QFile::exists(from)};
}

// Renames, replacing a file at `to`.
RenameResult rename_replacing(const QString &from, const QString &to)
{
    if (g_seams && g_seams->rename_error) {
        if (const int code = g_seams->rename_error())
            return failed(code);
    }
    std::error_code ec;
    if (ON_WINDOWS)
        std::filesystem::rename(std::filesystem::path(from.toStdWString()), std::filesystem::path(to.toStdWString()),
                                ec);
    else
        std::filesystem::rename(std::filesystem::path(path_bytes(from).toStdString()),
                                std::filesystem::path(path_bytes(to).toStdString()), ec);
    if (!ec)
        return {Rename::Done, QString(), false};
    if (ON_WINDOWS)
        return {Rename::Failed, QString::fromStdString(ec.message()), !QFile::exists(from)};
    return failed(ec.value());
}

// After a failed rename: false when trying again is of no use (the file to
// move is gone, or the tries are spent); otherwise waits a moment first.
bool pause_before_retry(const RenameResult &result, int &retries)
{
    if (result.source_gone || retries == int(std::size(RETRY_PAUSES_MS)))
        return false;
    QThread::msleep(RETRY_PAUSES_MS[retries++]);
    return true;
}

}  // namespace

void set_placing_seams(const PlacingSeams *seams)
{
    g_seams = seams;
}

QString place_output(const QString &from, const QString &wanted, QString *error, qint64 first)
{
    RenameResult last;
    int retries = 0;
    // Each round takes the name that was free a moment ago; only a file
    // that appears at it in between, or a failure that may pass, makes
    // another round.
    for (int round = 0; round < 1000; ++round) {
        const QString target = choosename(wanted, first);
        if (g_seams && g_seams->before_rename)
            g_seams->before_rename(target);
        last = rename_noreplace(from, target);
        if (last.how == Rename::Done)
            return target;
        if (last.how == Rename::Taken)
            continue;
        if (!pause_before_retry(last, retries))
            break;
    }
    if (error) {
        const QString why = last.how == Rename::Taken ? QStringLiteral("no free name") : last.why;
        *error = QStringLiteral("Cannot write ") + wanted + QStringLiteral(": ") + why;
    }
    return QString();
}

bool replace_output(const QString &from, const QString &to, QString *error)
{
    RenameResult last;
    int retries = 0;
    do {
        last = rename_replacing(from, to);
        if (last.how == Rename::Done)
            return true;
    } while (pause_before_retry(last, retries));
    if (error)
        *error = QStringLiteral("Cannot write ") + to + QStringLiteral(": ") + last.why;
    return false;
}

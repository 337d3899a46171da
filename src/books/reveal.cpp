/*
 * Passes requests to show files or folders on to the system-specific functions of reveal_system.h
 * and supplies what surrounds them: a fallback, the Finder script's text and a process runner that
 * does not block. A folder request runs from show_output_folder through show_folder, with
 * open_folder as the fallback. explorer_files turns a standard exception into a log entry and a
 * call of unshown. open_folder calls through the global open_url, so replacing that pointer
 * redirects it.
 */
#include "books/reveal.h"

#include "books/reveal_system.h"

#include "common/output_folder.h"
#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

const char *const FILEMANAGER_SERVICE = "org.freedesktop.FileManager1";

QUrl local_url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

bool (*open_url)(const QUrl &url) = QDesktopServices::openUrl;

bool open_folder(const QString &folder)
{
    if (open_url(local_url(folder)))
        return true;
    LOG_ERROR(QStringLiteral("Failed to open the folder ") + folder + QStringLiteral(": no program could show it"));
    return false;
}


// Works character by character, so an escape that was just added is never escaped again: a"b
// becomes "a\"b" with its outer quotes.
QString applescript_string(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c; break;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// For /a/x and /a/y the first lines set txt0 and txt1, and the list in the Finder block reads
// {txt0, txt1}. Paths enter only through applescript_string, so a quote in a file name cannot end
// its literal early.
QString mac_reveal_script(const QStringList &paths)
{
    QString script;
    QStringList names;
    for (int i = 0; i < paths.size(); ++i) {
        const QString name = QStringLiteral("txt") + QString::number(i);
        script += QStringLiteral("set ") + name + QStringLiteral(" to POSIX file ") +
                  applescript_string(paths.at(i)) + QLatin1Char('\n');
        names.append(name);
    }
    script += QStringLiteral("tell application \"Finder\"\n"
                             "reveal {") +
              names.join(QStringLiteral(", ")) +
              QStringLiteral("}\n"
                             "activate\n"
                             "end tell");
    return script;
}

void run_checked(const QString &program, const QStringList &arguments, const QByteArray &input,
                 const std::function<void(const QString &)> &on_failure, const std::function<void()> &on_success)
{
    // Has no parent: the object frees itself through deleteLater on either outcome, and the
    // handlers below must keep doing so or it leaks.
    auto *process = new QProcess();
    // Reported once: a process that cannot start may report it twice.
    auto reported = std::make_shared<bool>(false);
    // Copied into both handlers, hence the shared flag. Deletion is deferred because this runs
    // inside one of the process's own signals.
    auto fail = [process, reported, on_failure](const QString &why) {
        if (!*reported) {
            *reported = true;
            on_failure(why);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, program, fail](QProcess::ProcessError e) {
        // Every other error ends in finished() as well.
        if (e == QProcess::FailedToStart)
            fail(QStringLiteral("Cannot start ") + program + QStringLiteral(": ") + process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, program, fail, on_success](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit) {
                             fail(program + QStringLiteral(" crashed"));
                         } else if (code != 0) {
                             // Exit status 1 with "no" on standard error from program p gives "p
                             // ended with exit status 1: no".
                             const QString said = QString::fromUtf8(process->readAllStandardError()).trimmed();
                             fail(program + QStringLiteral(" ended with exit status ") + QString::number(code) +
                                  (said.isEmpty() ? QString() : QStringLiteral(": ") + said));
                         } else {
                             if (on_success)
                                 on_success();
                             process->deleteLater();
                         }
                     });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    // QProcess buffers this until the program has started; closing the channel afterwards lets the
    // program see the end of its input once everything is written.
    process->write(input);
    process->closeWriteChannel();
}

void explorer_files(const QStringList &paths, const FolderUnshown &unshown)
{
    // The handler below also relies on this check, since it calls paths.first().
    if (paths.isEmpty())
        return;
    try {
        reveal_in_file_manager(paths, unshown);
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed selecting files ") + QString::fromUtf8(e.what()));
        if (unshown)
            unshown(QFileInfo(paths.first()).absolutePath());
    }
}

void show_folder(const QString &folder, const FolderUnshown &unshown)
{
    // Captures copies, not references, because the fallback may run after show_folder has
    // returned.
    const auto fallback = [folder, unshown] {
        if (!open_folder(folder) && unshown)
            unshown(folder);
    };
    show_folder_in_file_manager(folder, fallback);
}

void show_output_folder(const FolderUnshown &unshown)
{
    show_folder(output_folder(), unshown);
}

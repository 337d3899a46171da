// Showing files on macOS: the Finder reveals them (reveal.h:
// mac_reveal_script, run_checked).
#include "books/reveal_system.h"

#include "books/reveal.h"

#include "common/log.h"

#include <QFileInfo>

// The Finder reveals the files. The script goes to osascript on its
// standard input (no file to write or to race for), and the window goes on
// meanwhile: the first time, macOS asks the user whether the program may
// control the Finder, and waits as long as the user takes. When the Finder
// cannot reveal them (permission refused, no such file), the folder opens.
void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &unshown)
{
    const QString folder = QFileInfo(paths.first()).absolutePath();
    run_checked(QStringLiteral("/usr/bin/osascript"), {QStringLiteral("-")}, mac_reveal_script(paths).toUtf8(),
                [folder](const QString &why) {
                    LOG_ERROR(QStringLiteral("Failed selecting files ") + why);
                    if (!open_folder(folder) && unshown)
                        unshown(folder);
                });
}

void show_folder_in_file_manager(const QString &, const std::function<void()> &fallback)
{
    fallback();
}

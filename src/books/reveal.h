// Showing files and folders in the platform's file manager: a converted
// book selected in its folder, or the output folder opened.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// URL of a local folder or file for the desktop's default handler. Every
// character of the path survives ("#", "%", "?", blanks), on every platform.
QUrl local_url(const QString &path);

// Hands a URL to the desktop's default handler: QDesktopServices::openUrl
// unless a test has put something else here. False when no program took it.
extern bool (*open_url)(const QUrl &url);

// Windows: opens Explorer on `folder` (native separators) with those of
// `paths` that are items of it selected: the shell's own calls
// (reveal_win.h) unless a test has put something else here. False, with
// `error` set, when the shell could not. (Defined in reveal_system_win.cpp,
// built on Windows only.)
extern bool (*explorer_select)(const QString &folder, const QStringList &paths, QString &error);

// Told, on the GUI thread, of a folder that no program could show.
using FolderUnshown = std::function<void(const QString &folder)>;

// Opens `folder` in the file manager through the desktop's default handler.
// The folder's existence is not examined. Returns false, and logs it, when
// no program took the folder.
bool open_folder(const QString &folder);

// Shows `folder` in the platform's file manager: on Linux and other
// freedesktop systems the one behind FILEMANAGER_SERVICE (ShowFolders)
// first, as for a converted book, then the desktop's default handler
// (open_folder); elsewhere the default handler. `unshown` hears of the
// folder when nothing could show it (on Linux once the answers are in).
void show_folder(const QString &folder, const FolderUnshown &unshown = {});

// The output folder (output_folder(), common_main.h) shown as show_folder.
// Used by the Open button and by "Browse the converted book" on a book not
// converted yet.
void show_output_folder(const FolderUnshown &unshown = {});

// `text` as an AppleScript string literal: in double quotes, with every
// backslash and double quote escaped, and line breaks and tabs written as
// \n, \r and \t, so that the literal stays on one line.
QString applescript_string(const QString &text);

// Text of the macOS reveal script for `paths`: one line per path setting
// txt<i> to the file at that POSIX path, then the Finder told to reveal
// them all and come to the front (the last line without a line break).
QString mac_reveal_script(const QStringList &paths);

// Runs `program` with `arguments` and `input` on its standard input without
// waiting for it. When it cannot start, crashes or ends with an exit status
// other than 0, `on_failure` runs with the reason; when it ends well,
// `on_success`, if given. Either runs on the calling thread's event loop.
void run_checked(const QString &program, const QStringList &arguments, const QByteArray &input,
                 const std::function<void(const QString &)> &on_failure,
                 const std::function<void()> &on_success = {});

// Name of the D-Bus service that shows files in the desktop's file manager.
extern const char *const FILEMANAGER_SERVICE;

// Shows the files selected in the platform's file manager: Windows Explorer,
// the Finder, or on Linux and other freedesktop systems the file manager
// behind FILEMANAGER_SERVICE (ShowItems), falling back to opening the first
// file's folder when no service answers. An empty list does nothing.
// Failures are logged ("Failed selecting files "), never raised; when
// nothing could show the files' folder, `unshown` is told of it (on Linux
// once the file manager's answer and the fallback are in).
void explorer_files(const QStringList &paths, const FolderUnshown &unshown = {});

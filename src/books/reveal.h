// Showing files and folders in the platform's file manager: a converted
// book selected in its folder, or the output folder opened.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// URL of a local folder or file for the desktop's default handler. Every
// character of the path survives ("#", "%", "?", blanks), on every platform.
QUrl local_url(const QString &path);

// Opens `folder` in the file manager through the desktop's default handler.
// Neither the folder's existence nor the outcome is examined.
void open_folder(const QString &folder);

// Opens the configured output folder ("outputpath"). Used by the Open button
// and by "Browse the converted book" on a book not converted yet.
void open_output_folder();

// Text of the macOS reveal script for `paths`: one line per path setting
// txt<i> to the alias of its colon-separated form, then a last line, without
// a line break, that has the Finder reveal them all.
QString mac_reveal_script(const QStringList &paths);

// Name of the D-Bus service that shows files in the desktop's file manager.
extern const char *const FILEMANAGER_SERVICE;

// Shows the files selected in the platform's file manager: Windows Explorer,
// the Finder, or on Linux and other freedesktop systems the file manager
// behind FILEMANAGER_SERVICE (ShowItems), falling back to opening the first
// file's folder when no service answers. An empty list does nothing.
// Failures are logged ("Failed selecting files "), never raised.
void explorer_files(const QStringList &paths);

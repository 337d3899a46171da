// Shared functions of the main window's commands and the update check that
// need no widgets: the output folder check, platform paths, the log archive
// and version comparison.
#pragma once

#include <QString>

// True when the configured output folder must be replaced by the default one:
// it differs from the default (as text) and no file can be made in it (a
// missing folder fails too). The default folder is then made if it
// is missing; a failure there is logged and the result is still true.
bool set_default_outpath(const QString &outputpath, const QString &default_outputpath);

// `path` with the platform's separators: "/" becomes "\" on Windows, "\"
// becomes "/" on macOS; unchanged elsewhere.
QString localPath(const QString &path);

// Writes every file directly inside `folder` whose name ends in "log" as one
// ZIP archive at `zip_path` (DEFLATE, bare member names, in name order). The
// archive replaces an earlier file only once it is complete; a failure is
// logged and leaves any earlier file as it was. Returns false on failure.
bool export_log(const QString &folder, const QString &zip_path);

// True when the dotted `server` version is newer than `local`. Parts compare
// as decimal integers from the left; a part that is not an integer decides
// "newer" as soon as it is reached; a longer server version with equal parts
// is newer, a longer local one is not.
bool compare_version(const QString &server, const QString &local);

// Shared functions of the main window's commands and the update check that
// need no widgets: the output folder check, platform paths, the log archive
// and version comparison.
#pragma once

#include <QString>

// True when the configured output folder cannot be used now and the default
// one is used instead, for this run of the program: it differs from the
// default (as text) and no file can be made in it (a missing folder fails
// too). The default folder is then made if it is missing; a failure there is
// logged and the result is still true. The configured folder is never made.
bool set_default_outpath(const QString &outputpath, const QString &default_outputpath);

// The output folder that conversions go into: the configured one
// ("outputpath"), unless the start found it unusable and chose another for
// as long as this run of the program lasts (use_output_folder_for_run).
QString output_folder();

// Makes `folder` the output folder until the program ends, or until the
// user chooses one; the setting stays as it was, so that a later start uses
// the configured folder again once it is there. Empty: the configured one.
void use_output_folder_for_run(const QString &folder);

// The folder that use_output_folder_for_run set; empty when none.
QString output_folder_for_run();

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

// Shared functions of the main window's commands that need no widgets: the
// output folder check at start and platform paths here; the run's output
// folder, the log archive and the version comparison of the update check
// live in files of their own, included here.
#pragma once

#include "common/log_archive.h"
#include "common/output_folder.h"
#include "common/version_compare.h"

#include <QString>

// True when the configured output folder cannot be used now and the default
// one is used instead, for this run of the program: it differs from the
// default (as text) and no file can be made in it (a missing folder fails
// too). The default folder is then made if it is missing; a failure there is
// logged and the result is still true. The configured folder is never made.
bool set_default_outpath(const QString &outputpath, const QString &default_outputpath);

// `path` with the platform's separators: "/" becomes "\" on Windows, "\"
// becomes "/" on macOS; unchanged elsewhere.
QString localPath(const QString &path);

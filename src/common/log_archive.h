// The log files saved as one ZIP archive.
#pragma once

#include <QString>

// Writes every file directly inside `folder` whose name ends in "log" as one
// ZIP archive at `zip_path` (DEFLATE, bare member names, in name order). The
// archive replaces an earlier file only once it is complete; a failure is
// logged and leaves any earlier file as it was. Returns false on failure.
bool export_log(const QString &folder, const QString &zip_path);

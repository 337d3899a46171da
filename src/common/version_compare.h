// Which of two dotted versions is newer (the update check).
#pragma once

#include <QString>

// True when the dotted `server` version is newer than `local`. Parts compare
// as decimal integers from the left; a part that is not an integer decides
// "newer" as soon as it is reached; a longer server version with equal parts
// is newer, a longer local one is not.
bool compare_version(const QString &server, const QString &local);

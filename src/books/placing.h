// Putting a finished output file in place under a free name, never replacing
// what stands there, even a file that appears meanwhile.
#pragma once

#include <QString>

// Moves the finished file `from` onto `wanted`, never replacing anything:
// when `wanted` is taken (also by a file that appeared after it was chosen),
// the next free name in the sense of choosename is used. Returns the path
// the file now has; on failure `from` is removed, the result is empty and
// `error` says why.
QString place_output(const QString &from, const QString &wanted, QString *error = nullptr);

// A name beside `wanted` that nothing has, for a writer to fill before the
// file is put in place.
QString private_name_beside(const QString &wanted);

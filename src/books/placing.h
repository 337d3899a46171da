// Putting a finished output file in place under a free name, never replacing
// what stands there, even a file that appears meanwhile.
#pragma once

#include <QString>

#include <functional>

// Moves the finished file `from` onto `wanted`, never replacing anything:
// when `wanted` is taken (also by a file that appeared after it was chosen),
// the next free name in the sense of choosename is used. A rename that fails
// for another reason is tried again for about a second (a virus scanner, an
// indexer or a sync client may hold a fresh file for a moment). Returns the
// path the file now has; on failure the result is empty, `from` is left as
// it is, and `error` says why.
QString place_output(const QString &from, const QString &wanted, QString *error = nullptr);

// Moves the finished file `from` onto `to`, replacing a file there: the
// command line's one-book form, whose user named the output. Tried again
// like place_output; on failure `from` is left as it is, the result is false
// and `error` says why.
bool replace_output(const QString &from, const QString &to, QString *error = nullptr);

// Seams for tests of place_output; all empty in the program.
struct PlacingSeams {
    // Runs after a name has been chosen and before the file is moved there.
    std::function<void(const QString &target)> before_rename;
    // An error number for the next rename, as the system would give it; 0
    // lets the rename happen.
    std::function<int()> rename_error;
    // As on a file system without no-replace renames: the hard-link way is
    // taken at once.
    bool no_rename_noreplace = false;
};
// Sets the seams (null: none). Not for concurrent use with place_output.
void set_placing_seams(const PlacingSeams *seams);

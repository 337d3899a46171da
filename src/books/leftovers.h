// What conversions of ended programs (killed, crashed, a power cut) left
// behind: their temporary folders and the staging files in output folders.
// Called once at start by the window program, and by the command line
// before it converts.
#pragma once

#include <QStringList>

// Removes the stale temporary folders of the temporary area and the stale
// staging files of `folders`: those nobody holds (their program has ended)
// and older than a few seconds. A running program's files are never
// touched. A stale staging file that holds a whole PDF (finished, then not
// put in place) is not removed: it is put in place in its folder under the
// name its title gives, as a conversion would have named it.
void remove_leftovers(const QStringList &folders);

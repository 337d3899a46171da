// The kinds of book files that the program takes, told by their names: EPUB
// books and comic archives. The Add dialog, drops, "Open with", the command
// line and the library's folders all ask here; what a file holds is told
// from its content when it is read (engine).
#pragma once

#include <QString>
#include <QStringList>

// The extensions of comic archives, lower case with the dot: ".cbz" (ZIP),
// ".cbr" (RAR), ".cb7" (7-Zip), ".cbt" (tar).
const QStringList &comic_extensions();
// ".epub" and the comic archives' extensions.
const QStringList &book_extensions();

// True when the file name (or path) ends with a comic archive's extension,
// in any case.
bool is_comic_name(const QString &name);
// True when it ends with any book extension, in any case.
bool is_book_name(const QString &name);

// The media types of comic archives, as the desktop entry and the AppStream
// metadata list them.
const QStringList &comic_media_types();

// The books of a library: the EPUB files and comic archives that a list of
// files and folders names, in the order a reader of the folders expects.
#pragma once

#include <QString>
#include <QStringList>

#include "common/name_order.h"  // compare_names, the order of each folder's entries

// What a list of paths names.
struct LibraryBooks {
    QStringList books;       // every book once, in order
    QStringList unreadable;  // folders whose entries could not be read
};

// Every path that is a folder gives the books under it (EPUB files and
// comic archives, by their extension in any case: common/book_kinds.h), at
// any depth, each folder's entries in name order (files and folders among
// each other); hidden files and folders are left out, and a
// folder reached again through a link is not walked twice. Any other path
// is a book as given, even one that does not exist (its conversion says
// so). A book named twice (given again, or also found in a folder) is kept
// where it first comes.
LibraryBooks library_books(const QStringList &paths);

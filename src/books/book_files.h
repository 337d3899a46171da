// Which files the window takes as books: the rule that a drop and the books
// given to the program (its arguments, a later start's hand-over) go
// through.
#pragma once

#include <QString>

// The absolute, normalised form (the platform's separators, no "." or ".."
// parts) of `local` when it names an existing regular file whose
// lower-cased extension is one of the product's input extensions (EPUB and
// the comic archives, common/book_kinds.h); empty text otherwise. The
// extension is the name from its last dot on; a name whose dots all stand
// at its beginning has none.
QString accepted_file(const QString &local);

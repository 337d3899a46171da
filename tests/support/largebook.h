// A large picture book for tests that must catch a conversion in the middle.
#pragma once

#include <QString>

// Writes `pages` distinct JPEG pages of about 1.5 MB each (one noisy picture
// made distinct by a comment segment) as an EPUB stored without compression,
// so that it is quick to write. Returns false on failure.
bool writeLargeBook(const QString &path, int pages);

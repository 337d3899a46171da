// Whether a file is a picture that the book list shows as a cover, told by
// its first bytes.
#pragma once

#include <QString>

// True when the file at `path` begins like a PNG, JPEG or WebP picture.
// A file that cannot be read is logged ("Failed to check image: ") and
// gives false.
bool is_image(const QString &path);

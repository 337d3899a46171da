// Shared file, path and platform functions (no widgets).
#pragma once

#include <QByteArray>
#include <QString>

// Writes `value` (the bytes of a picture file) as an RGB JPEG thumbnail that
// fits 170 x 255 at `dstpath`. Never fails: failures are logged.
void resize_image(const QByteArray &value, const QString &dstpath);

// MD5 digest of the text's UTF-8 bytes, as 32 lower-case hexadecimal digits.
QString get_md5(const QString &text);

// True when the file at `path` begins like a PNG, JPEG or WebP picture.
// A file that cannot be read is logged ("Failed to check image: ") and
// gives false.
bool is_image(const QString &path);

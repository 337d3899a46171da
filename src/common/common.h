// Shared file functions of the book list (no widgets): the digest that
// names a cover thumbnail; the thumbnail itself and the picture test live in
// files of their own, included here.
#pragma once

#include "common/picture_sniff.h"
#include "common/thumbnail.h"

#include <QString>

// MD5 digest of the text's UTF-8 bytes, as 32 lower-case hexadecimal digits.
QString get_md5(const QString &text);


// The document identifier of a picture book's PDF, made from what the probe
// read of its pictures instead of from the whole output.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QByteArray>

#include <vector>

namespace epub2pdf {

struct PdfInfo;

namespace engine {

// A 16-byte document identifier for a PDF of these pictures with this
// document information: an MD5 digest of the pages' sizes, kinds and
// content checksums, so that the same book always gets the same identifier
// without the whole output being hashed.
QByteArray picture_document_id(const std::vector<PictureInfo> &pictures, const PdfInfo &info);

}  // namespace engine

}  // namespace epub2pdf

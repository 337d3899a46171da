// Telling a picture's format by its content and reading what its page needs:
// the one entry for picture files, whatever their format.
#pragma once

#include "engine/pictures/picture_info.h"

#include <QString>

namespace epub2pdf {

namespace engine {

// Reads what a PDF page needs from a picture file and checks that it can be
// written. Throws std::runtime_error with the failure's text when the
// picture cannot be opened or decoded.
PictureInfo probe_picture(const QString &path);

}  // namespace engine

}  // namespace epub2pdf

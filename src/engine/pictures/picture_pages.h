// Page assembly: one PDF page per picture, its image object filled from the
// file, the archive or the encoder only while the document is written.
#pragma once

#include "engine/pictures/picture_info.h"

#include <memory>
#include <vector>

class QPDF;

namespace epub2pdf {

namespace engine {

class PageProgress;

// Adds one page per picture, in order, each showing its picture at one point
// per pixel. Picture data is read from the files while the document is
// written; pictures that must be decoded are made a few at a time on other
// threads just ahead of the writer. `progress`, when given, is told of each
// page whose picture the writer has taken.
void add_picture_pages(QPDF &pdf, const std::vector<PictureInfo> &pictures,
                       const std::shared_ptr<PageProgress> &progress = nullptr);

}  // namespace engine

}  // namespace epub2pdf

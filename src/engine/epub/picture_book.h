// The PDF of a picture book: repeated pictures dropped, one page for each of
// the others, the pictures probed first and copied in while the PDF is written.
#pragma once

#include <QString>
#include <QStringList>

namespace epub2pdf {

struct ConvertOptions;
struct PdfInfo;

namespace engine {

class ArchivePictures;
struct BookToc;

// The PDF of a picture book: one page per distinct usable picture of
// `images`, in order; nothing is written when none is usable. Pictures in
// `archive` are read from there. With `toc`, the PDF gets its outline.
// `options` gives the cancellation flag and the progress callback.
void write_picture_book(const QStringList &images, const QString &outpdf, const PdfInfo &info,
                        const ConvertOptions &options, const ArchivePictures *archive, const BookToc *toc = nullptr);

}  // namespace engine

}  // namespace epub2pdf

// Writing a finished PDF document: document information, determinism and an
// all-or-nothing file replace.
#pragma once

#include <QByteArray>
#include <QString>

class QPDF;

namespace epub2pdf {

struct PdfInfo;

namespace engine {

// Sets the document information from `info` (Title, Author, Producer, no
// dates; /Direction /R2L when right-to-left; the catalog's /Lang) and
// writes `pdf` to a temporary file beside `outfile`, renamed onto `outfile`
// only when complete. The document identifier is `id` (16 bytes, both
// parts) when given, otherwise a digest of the whole output. The same
// document always gives the same bytes. Throws std::runtime_error on failure, leaving no temporary file
// behind.
void write_pdf_file(QPDF &pdf, const QString &outfile, const PdfInfo &info, const QByteArray &id = QByteArray());

}  // namespace engine

}  // namespace epub2pdf

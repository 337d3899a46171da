/*
 * Defines a PDF write step that leaves document and disk untouched.
 */
#include "module/pdfwriter.h"

#include "module/epub2pdf.h"

namespace engine {

void write_pdf_file(QPDF &, const QString &, const PdfInfo &)
{
}

}  // namespace engine

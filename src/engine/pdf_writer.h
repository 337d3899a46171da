// Writing a finished PDF document: document information, determinism, and
// no partial file left behind.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

class QPDF;

namespace epub2pdf {

struct PdfInfo;

namespace engine {

// Sets the document information from `info` (Title, Author, Producer, no
// dates; /Direction /R2L when right-to-left; the catalog's /Lang) and
// writes `pdf` at `outfile`, emptying what the file held. The document
// identifier is `id` (16 bytes, both parts) when given, otherwise a digest of
// the whole output. The same document always gives the same bytes. Throws
// std::runtime_error on failure: a file that could not be opened is left as
// it was, one that was written in part is removed. `written`, when given,
// hears how many bytes the file holds so far, every percent of the
// document's objects written.
void write_pdf_file(QPDF &pdf, const QString &outfile, const PdfInfo &info, const QByteArray &id = QByteArray(),
                    const std::function<void(qint64 bytes)> &written = {});

// Called in a catch block of the code that gives the writer a stream's data
// while it writes: write_pdf_file then throws that failure as it is, not
// qpdf's words around it.
void keep_stream_failure();

// A PDF version as a number to compare: "1.7" -> 17; 0 when not a version.
int version_rank(const std::string &version);

}  // namespace engine

}  // namespace epub2pdf

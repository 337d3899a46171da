// Conversion engine: one book in (an EPUB, or a comic archive: .cbz, .cbr,
// .cb7, .cbt, told by its name), one PDF file out; book metadata and
// cover. Free functions over plain values; failures that end a conversion
// are thrown as ConversionFailure (engine/failure.h: the book, the member at
// fault, the cause), whose what() is the failure's text.
#pragma once

#include "common/owner_lock.h"
#include "engine/failure.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace epub2pdf {

// Thrown out of a conversion whose cancellation flag was set. A cancelled
// conversion leaves what a failed one leaves: no new output, no temporary
// folder.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("conversion cancelled") {}
};

// Document information given to the PDF writers.
struct PdfInfo {
    QString title;   // empty: no /Title
    QString author;  // empty: no /Author
    bool rtl = false;  // /ViewerPreferences /Direction /R2L
    QString lang;    // empty: no /Lang
};

// How the PDF asks a viewer to show its pages: `Auto` side by side, as the
// book pairs them, when the book declares its spreads (page-spread-left
// and -right in its spine, rendition:spread not "none"), else as the viewer
// likes; `Single` never asks; `Spreads` always asks for two pages side by
// side: paired as the book declares, else the first page alone and then
// pairs.
enum class Layout { Auto, Single, Spreads };

// Ordered metadata map (Dublin Core element name -> text), in the fixed
// order of the element names.
using MetaMap = QList<QPair<QString, QString>>;

// Progress of a conversion: `done` of `total` pages of the PDF written (a
// picture book's pictures, or the pages of a book of PDF page files). It is
// called on the converting thread: with 0 of `total` once the pages are
// known, then as they are written, at most about five times a second, and
// last with `total` of `total` when every page is written. `total` stays
// the same and `done` only grows. A conversion that writes no PDF reports
// nothing; once the cancellation flag is set, nothing more is reported. It
// must return quickly and must not throw.
using Progress = std::function<void(int done, int total)>;

// What a caller asks of one conversion, beyond its input and output. The
// one-book command line, the batch command and the window's run worker each
// build one; fields added later keep their defaults for callers that do not
// name them.
struct ConvertOptions {
    // When given, may be set from any thread while the conversion runs; the
    // conversion then ends soon with Cancelled (it is checked between
    // archive members and while they are unpacked, between pictures and
    // pages, and while the PDF is written).
    const std::atomic_bool *cancel = nullptr;
    // When given, hears of the pages written (see Progress).
    Progress progress;
    // Whether the PDF asks for two pages side by side (see Layout).
    Layout layout = Layout::Auto;
};

// --- Conversion driver and image-book writer --------------------------------
void convert(const QString &infile, const QString &outfile, const ConvertOptions &options = ConvertOptions());
void images2pdf(const QStringList &images, const QString &outpdf, const PdfInfo &info = PdfInfo());
QString getFileMd5(const QString &filepath);
void rmdir(const QString &directory);

// --- Page-list branch ----------------------------------------------------------
QStringList parse_nav_xhtml(const QString &file_path);
QStringList parse_ncx(const QString &file_path);
QString get_xhtml_src(const QString &xhtmlfile);
void merge_pdf(const QStringList &pdfs, const QString &outpdf, const PdfInfo &info = PdfInfo());

// --- Book metadata and cover ---------------------------------------------------
// For an EPUB from its package document; for a comic archive from its
// ComicInfo.xml ("title", "creator", "language").
MetaMap epubMeta(const QString &epub_path, const QString &cover_path);

// --- Memory ------------------------------------------------------------------
// The most that one conversion holds in memory, whatever the book: the
// pictures made ahead of the writer (within their own bound), the writer's
// copies of the picture it writes, and the program itself. Conversions that
// run side by side in one process hold it each.
constexpr int CONVERSION_MEMORY_MIB = 256;

// --- Files left by ended programs ----------------------------------------------
// Removes the temporary folders that conversions of programs which have since
// ended (killed, crashed) left in `area` (the platform's temporary area when
// empty): those whose ".owner" file nobody holds and is at least
// `min_age_seconds` old (a younger one may belong to a conversion that has
// made its folder and not yet taken its lock). A running conversion's folder
// is never touched, nor a folder without an ".owner" file, which is not known
// to be one of ours. Returns the folders removed.
QStringList remove_stale_temp_folders(const QString &area = QString(), int min_age_seconds = owner_lock::FRESH_FILE_SECONDS);

// True when `path` holds a whole PDF document, one that opens without
// repair; `title`, when given, then gets its document title (empty when it
// has none).
bool read_whole_pdf(const QString &path, QString *title = nullptr);

}  // namespace epub2pdf

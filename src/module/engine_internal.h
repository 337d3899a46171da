// Helpers shared by the engine's source files; not part of its interface.
#pragma once

#include "module/epub2pdf.h"

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <atomic>

class QPDF;

namespace epub2pdf {

namespace engine {

// While a conversion runs on this thread, paths built from references inside
// the book count only when they lie inside its temporary folder. Outside a
// conversion (functions called on their own) every path counts.
class ContainmentScope {
public:
    explicit ContainmentScope(const QString &root);
    ~ContainmentScope();
    ContainmentScope(const ContainmentScope &) = delete;
    ContainmentScope &operator=(const ContainmentScope &) = delete;

private:
    QString previous_;
};

// While it lives, `check_cancel` on this thread consults `flag` (may be null).
class CancelScope {
public:
    explicit CancelScope(const std::atomic_bool *flag);
    ~CancelScope();
    CancelScope(const CancelScope &) = delete;
    CancelScope &operator=(const CancelScope &) = delete;

private:
    const std::atomic_bool *previous_;
};

// The flag of this thread's innermost CancelScope, or null. Threads that work
// for a conversion take it from the thread that started them.
const std::atomic_bool *current_cancel();

// Throws Cancelled when `flag` (by default the current one) is set.
void check_cancel(const std::atomic_bool *flag);
inline void check_cancel() { check_cancel(current_cancel()); }

// True when `path`, with "." and ".." resolved, lies inside the current
// temporary folder (always true outside a conversion).
bool is_contained(const QString &path);

// `folder` joined with `ref`. When the result names no file, the
// percent-decoded reference is tried once (hrefs are URLs: a blank is %20);
// if that names a file it is returned instead. The result is cleaned of
// "." and ".." steps.
QString join_ref(const QString &folder, const QString &ref);

// True when `path` names an existing regular file inside the temporary folder.
bool is_usable_file(const QString &path);

// Reads a whole file that must be valid UTF-8 text. Throws std::runtime_error
// with the failure's text when it cannot be read or decoded.
QString read_utf8_file(const QString &path);

// A ZIP member name made safe to unpack: separators unified to "/", a drive
// ("C:"), leading separators and "." and ".." steps dropped. Empty when
// nothing is left.
QString safe_member_path(const QString &name);

// Unpacks every member of the ZIP archive `infile` below `folder`, keeping
// the folder structure. Throws std::runtime_error when the archive or a
// member cannot be read or written.
void unpack_epub(const QString &infile, const QString &folder);

// The book's metadata as the book list shows it, and the PDF's document
// information from the same values (title and creator trimmed), with the
// page direction; empty when the package document is not well-formed XML.
// `name` is used in messages only.
PdfInfo package_pdf_info(const QByteArray &opf, const QString &name);

class XmlDocument;
// Dublin Core fields of a parsed package document: the metadata map of
// epubMeta ("title", "creator", ... in their fixed order; several elements
// of one name joined by ","; each the text before its first child element).
MetaMap package_metadata(const XmlDocument &opf);

// Picture references of one extension in a package document's text, in
// text order: what follows href=" up to the first ".<ext>" (case ignored)
// within the same double-quoted value.
QStringList picture_hrefs(const QString &opf_text, const QString &ext);

}  // namespace engine

}  // namespace epub2pdf

// Helpers shared by the engine's source files; not part of its interface.
#pragma once

#include "module/epub2pdf.h"

#include <QByteArray>
#include <QString>

#include <QHash>
#include <QStringList>

#include <atomic>

class QFile;
class QFileDevice;
class QPDF;

namespace epub2pdf {

namespace engine {

class ArchivePictures;
struct BookToc;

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

// The system's text for a failed operation on `file` ("unknown failure" when
// Qt left none).
QString file_error(const QFileDevice &file);

// Opens `path` for reading into `file`. Throws std::runtime_error naming
// the path and the cause ("no such file", "is a folder", or the system's
// text) when it cannot; a path outside the temporary folder has no file.
void open_for_reading(QFile &file, const QString &path);
// Largest document (package document, NCX, navigation document, page) that
// is read: real ones have a few MiB at most, and parsing needs several times
// a document's size in memory.
constexpr qint64 MAX_DOCUMENT_SIZE = 16 << 20;

// Reads a whole file of at most MAX_DOCUMENT_SIZE bytes; throws like
// open_for_reading, or with the system's text of a failed read.
QByteArray read_whole_file(const QString &path);

// Reads a whole file that must be valid UTF-8 text. Throws std::runtime_error
// with the failure's text when it cannot be read or decoded.
QString read_utf8_file(const QString &path);

// A ZIP member name made safe to unpack: separators unified to "/", a drive
// ("C:"), leading separators and "." and ".." steps dropped. Empty when
// nothing is left.
QString safe_member_path(const QString &name);

// Limits of unpacking, whatever the archive claims. The temporary folder of
// a book of S bytes holds at most min(64 MiB + 20 S, 16 GiB): a picture book
// unpacks to about its own size, a text book to a few times it. A member
// above 64 MiB unpacked may be packed at most 200 to 1 (pictures barely
// pack; a larger ratio is a bomb). At most 200,000 members.
constexpr quint64 UNPACK_BASE_BUDGET = 64ull << 20;
constexpr quint64 UNPACK_BUDGET_FACTOR = 20;
constexpr quint64 UNPACK_MAX_TOTAL = 16ull << 30;
constexpr quint64 UNPACK_RATIO_FROM = 64ull << 20;
constexpr quint64 UNPACK_MAX_RATIO = 200;
constexpr quint64 UNPACK_MAX_MEMBERS = 200000;

// Bytes that the members of an archive of `archive_size` bytes may unpack to.
quint64 unpack_budget(qint64 archive_size);

// Unpacks every member of the ZIP archive `infile` below `folder`, keeping
// the folder structure. Throws std::runtime_error when the archive or a
// member cannot be read or written, when members overlap, when a member's
// data runs past its declared size, or when the limits above are passed.
// With `pictures`, the JPEG pictures among the members (by name) that can
// be read whole stay in the archive and are added there instead.
void unpack_epub(const QString &infile, const QString &folder, ArchivePictures *pictures = nullptr);

// The PDF of a picture book: one page per distinct usable picture of
// `images`, in order; nothing is written when none is usable. Pictures in
// `archive` are read from there. With `toc`, the PDF gets its outline.
void write_picture_book(const QStringList &images, const QString &outpdf, const PdfInfo &info,
                        const ArchivePictures *archive, const BookToc *toc = nullptr);

// merge_pdf, with the outline of `toc` when given.
void merge_page_files(const QStringList &pdfs, const QString &outpdf, const PdfInfo &info, const BookToc *toc);

// The book's metadata as the book list shows it, and the PDF's document
// information from the same values (title and creator trimmed), with the
// page direction and the first language; empty when the package document is not well-formed XML.
// `name` is used in messages only.
PdfInfo package_pdf_info(const QByteArray &opf, const QString &name);

class XmlDocument;
// Dublin Core fields of a parsed package document: the metadata map of
// epubMeta ("title", "creator", ... in their fixed order; several elements
// of one name joined by ","; each the text before its first child element).
MetaMap package_metadata(const XmlDocument &opf);

// The background-picture search of a page's text: the text after
// "background-image:", one white-space character (space, tab, line feed,
// vertical tab, form feed or carriage return) and "url(", running to the last
// ");" on that line, for the first such place that has one. Gives what the
// look-behind pattern (?<=background-image:\surl\().*(?=\);) matches first,
// in time linear in the text's length. A null QString when there is none.
QString background_picture(const QString &text);

// While it lives, get_xhtml_src on this thread reads each page once: a page
// asked for again gives the answer (or the failure) of its first reading.
class PageSourceCache {
public:
    PageSourceCache();
    ~PageSourceCache();
    PageSourceCache(const PageSourceCache &) = delete;
    PageSourceCache &operator=(const PageSourceCache &) = delete;

    struct Entry {
        QString src;
        QString failure;  // non-empty: the first reading failed with this text
    };
    // The cache of this thread's innermost scope, or null.
    static PageSourceCache *current();
    const Entry *find(const QString &page) const;
    void store(const QString &page, const Entry &entry);

private:
    PageSourceCache *previous_;
    QHash<QString, Entry> entries_;
};

// Picture references of one extension in a package document's text, in
// text order: what follows href=" up to the first ".<ext>" (case ignored)
// within the same double-quoted value.
QStringList picture_hrefs(const QString &opf_text, const QString &ext);

}  // namespace engine

}  // namespace epub2pdf

// How the engine tells of a conversion that fails, and of a record that does
// not stop it: a Failure names the book, the member of its archive at fault
// (as the archive names it) and the cause. Its text is built here alone,
// for the window, its log and the command line.
#pragma once

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace epub2pdf {

// What went wrong, as far as the product words it: each kind but Other has
// a lead-in of its own (failure_lead_in), which the window translates; the
// detail after it (a library's or the system's words, a number) stays as
// it is.
enum class FailureKind {
    Other,            // the detail says it all
    NoPages,          // nothing to make pages from; no PDF was written
    Encrypted,        // members the conversion needs are encrypted (DRM)
    NoSuchFile,       // the book (or a member it names) is not there
    NotABook,         // the path given as the book is no file (a folder)
    CannotOpen,       // the book or a member cannot be opened
    CannotRead,       // reading failed
    CannotWrite,      // the PDF or a temporary file cannot be written
    DiskFull,         // the disk the PDF goes to is full
    CannotUnpack,     // a member cannot be unpacked
    DamagedArchive,   // the book's archive is damaged
    DamagedDocument,  // a document of the book cannot be read (XML, UTF-8)
    DamagedPicture,   // a picture cannot be decoded
    PictureTooLarge,  // a picture needs more than a conversion may use
    DamagedPageFile,  // a PDF page file cannot be read
    NotAPage,         // the page list names a picture where a page belongs
    PasswordNeeded,   // the archive, or a member of it, is encrypted with a password
    ArchiveVolume,    // the archive is one volume of several
    Cancelled,        // the conversion was stopped
};

struct Failure {
    QString book;    // the book's file, as it was given; empty when none
    QString member;  // the member at fault, as the archive names it; empty when none
    FailureKind kind = FailureKind::Other;
    QString detail;  // what follows the lead-in; may be empty

    bool isEmpty() const { return kind == FailureKind::Other && detail.isEmpty(); }
    bool operator==(const Failure &o) const
    {
        return book == o.book && member == o.member && kind == o.kind && detail == o.detail;
    }
};

// The product's own words for `kind` ("" for Other), in English: the log's
// and the command line's. The window gives its translated ones
// (ui/row_texts.h).
QString failure_lead_in(FailureKind kind);
// The same as the text to look up in the translations ("@default"); null for
// Other.
const char *failure_lead_in_source(FailureKind kind);
using LeadIns = QString (*)(FailureKind kind);

// The cause alone: the lead-in, then the detail ("Lead-in: detail").
QString failure_cause(const Failure &failure, LeadIns lead_ins = failure_lead_in);

// Which parts the text names: a line that names the book already (the
// batch's, the window's row) leaves the book out.
enum class FailureParts { Whole, WithoutBook };

// Longest member name that a text shows; a longer one ends in "…".
constexpr int MAX_MEMBER_SHOWN = 200;

// "BOOK: MEMBER: cause", the parts that are empty left out.
QString failure_text(const Failure &failure, FailureParts parts = FailureParts::Whole,
                     LeadIns lead_ins = failure_lead_in);

// Thrown out of a conversion that fails; what() is failure_text().
class ConversionFailure : public std::runtime_error {
public:
    explicit ConversionFailure(const Failure &failure);
    const Failure &failure() const { return failure_; }

private:
    Failure failure_;
};

namespace engine {

// What the current conversion is about, for failures and warnings raised
// while it runs on this thread (and on the threads it starts, which adopt
// it): the book, the temporary folder it is unpacked into, and the members
// that its encryption.xml names as encrypted.
struct BookContext {
    QString book;
    QString root;               // the temporary folder; empty before it is made
    QSet<QString> encrypted;    // temporary paths of encrypted members
};

// While it lives, failures and warnings on this thread belong to `context`.
class BookScope {
public:
    explicit BookScope(const BookContext *context);
    ~BookScope();
    BookScope(const BookScope &) = delete;
    BookScope &operator=(const BookScope &) = delete;

    static const BookContext *current();

private:
    const BookContext *previous_;
};

// The member name behind `path`: its place below the temporary folder of
// the current conversion; `path` itself outside one.
QString member_name(const QString &path);

// `failure` with what the context knows filled in: the book when it names
// none, a member given as a temporary path as its name, and no temporary
// path left in its detail.
Failure completed(Failure failure, const BookContext *context);

// Throw ConversionFailure, completed from the current context.
[[noreturn]] void fail(const Failure &failure);
[[noreturn]] void fail(FailureKind kind, const QString &member, const QString &detail = QString());
// A failure in the engine's own words, about no member.
[[noreturn]] void fail(const QString &text);

// The failure an exception stands for: its own, or the exception's text.
Failure failure_of(const std::exception &e);

// Logs a warning about the current book: a record that does not stop it.
// `lead`, when given, comes first ("Failed to parse ncx: "); `consequence`,
// when given, says what comes of it ("copied as it is").
void warn(const Failure &failure, const QString &consequence = QString(), const QString &lead = QString());

// Throws ConversionFailure (Encrypted) when `path` is a member that the
// book's encryption.xml names as encrypted.
void check_not_encrypted(const QString &path);

}  // namespace engine

}  // namespace epub2pdf

Q_DECLARE_METATYPE(epub2pdf::Failure)

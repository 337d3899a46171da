/*
 * Builds the text of a conversion's failures and throws or logs them. What fail() and warn() are
 * given is first completed from the thread's current book context, which a scope object sets and
 * restores, so that paths in the temporary folder turn into member names. The completed failure is
 * then put into words as book, member, lead-in and detail. failure_of() goes the other way, from a
 * caught exception back to a failure.
 */
#include "engine/failure.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace epub2pdf {

// The lead-ins are marked for the translation (the window translates them,
// ui/row_texts.cpp); this is the one place of their wording.
const char *failure_lead_in_source(FailureKind kind)
{
    // Without a default label, a compiler can warn when a new kind has no case here.
    switch (kind) {
    // Null means no lead-in: failure_cause() then shows the detail alone.
    case FailureKind::Other:
        return nullptr;
    case FailureKind::NoPages:
        return QT_TRANSLATE_NOOP("@default",
                                 "No PDF was written: the book has no pictures or PDF page files to make pages from");
    case FailureKind::Encrypted:
        return QT_TRANSLATE_NOOP("@default", "The book is encrypted (DRM) and cannot be converted");
    case FailureKind::NoSuchFile:
        return QT_TRANSLATE_NOOP("@default", "No such file");
    case FailureKind::NotABook:
        return QT_TRANSLATE_NOOP("@default", "Not a book: a folder or other non-file");
    case FailureKind::CannotOpen:
        return QT_TRANSLATE_NOOP("@default", "Cannot open");
    case FailureKind::CannotRead:
        return QT_TRANSLATE_NOOP("@default", "Cannot read");
    case FailureKind::CannotWrite:
        return QT_TRANSLATE_NOOP("@default", "Cannot write");
    case FailureKind::DiskFull:
        return QT_TRANSLATE_NOOP("@default", "The disk is full");
    case FailureKind::CannotUnpack:
        return QT_TRANSLATE_NOOP("@default", "Cannot unpack");
    case FailureKind::DamagedArchive:
        return QT_TRANSLATE_NOOP("@default", "Damaged archive");
    case FailureKind::DamagedDocument:
        return QT_TRANSLATE_NOOP("@default", "Damaged document");
    case FailureKind::DamagedPicture:
        return QT_TRANSLATE_NOOP("@default", "Cannot decode the picture");
    case FailureKind::PictureTooLarge:
        return QT_TRANSLATE_NOOP("@default", "Picture too large");
    case FailureKind::DamagedPageFile:
        return QT_TRANSLATE_NOOP("@default", "Damaged page file");
    case FailureKind::NotAPage:
        return QT_TRANSLATE_NOOP("@default", "A picture where the page list names a page");
    case FailureKind::PasswordNeeded:
        return QT_TRANSLATE_NOOP("@default", "Encrypted (a password is needed), so the book cannot be converted");
    case FailureKind::ArchiveVolume:
        return QT_TRANSLATE_NOOP("@default",
                                 "One volume of a multi-volume archive, which is not read: join its volumes into one "
                                 "archive first");
    case FailureKind::Cancelled:
        return QT_TRANSLATE_NOOP("@default", "Cancelled");
    }
    return nullptr;
}

QString failure_lead_in(FailureKind kind)
{
    const char *source = failure_lead_in_source(kind);
    return source ? QString::fromUtf8(source) : QString();
}

QString failure_cause(const Failure &failure, LeadIns lead_ins)
{
    const QString lead = lead_ins ? lead_ins(failure.kind) : failure_lead_in(failure.kind);
    // An empty lead-in, as for Other, leaves only the detail, and a fixed text when that is empty
    // too, so the cause is never blank. With both, CannotOpen and "x" give "Cannot open: x".
    if (lead.isEmpty())
        return failure.detail.isEmpty() ? QStringLiteral("unknown failure") : failure.detail;
    return failure.detail.isEmpty() ? lead : lead + QStringLiteral(": ") + failure.detail;
}

QString failure_text(const Failure &failure, FailureParts parts, LeadIns lead_ins)
{
    QString text;
    if (parts == FailureParts::Whole && !failure.book.isEmpty())
        text = QDir::toNativeSeparators(failure.book) + QStringLiteral(": ");
    // A member's name may be as long as the archive lets it be (entities
    // expand in the documents that name members).
    if (!failure.member.isEmpty())
        text += (failure.member.size() > MAX_MEMBER_SHOWN ? failure.member.left(MAX_MEMBER_SHOWN - 1) + QChar(0x2026)
                                                          : failure.member) +
                QStringLiteral(": ");
    // Book and member each bring their own ": ", so a part left out leaves no stray separator.
    return text + failure_cause(failure, lead_ins);
}

ConversionFailure::ConversionFailure(const Failure &failure)
    : std::runtime_error(failure_text(failure).toStdString()), failure_(failure)
{
}

namespace engine {

namespace {
// Each thread has its own pointer, null until a scope is opened on that thread; fail() then throws
// the failure as it was given.
thread_local const BookContext *t_book = nullptr;

// `path` below `root` as the part after it; empty when it is not below.
QString below(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(path);
    // The slash keeps a sibling out: "/tmp/ab/x" is not below "/tmp/a".
    const QString top = QDir::cleanPath(root) + QLatin1Char('/');
    return clean.startsWith(top) ? clean.mid(top.size()) : QString();
}
}  // namespace

BookScope::BookScope(const BookContext *context) : previous_(t_book)
{
    // Only the pointer is kept, so the context must outlive the scope.
    t_book = context;
}

BookScope::~BookScope()
{
    t_book = previous_;
}

const BookContext *BookScope::current()
{
    return t_book;
}

QString member_name(const QString &path)
{
    const QString rel = t_book ? below(path, t_book->root) : QString();
    // Without a book, or for a path outside its folder, the path comes back unchanged.
    return rel.isEmpty() ? path : rel;
}

Failure completed(Failure failure, const BookContext *context)
{
    if (!context)
        return failure;
    // A book named by the caller wins over the context's.
    if (failure.book.isEmpty())
        failure.book = context->book;
    // A member that is already relative is not below the root, so it stays as it is.
    const QString rel = below(failure.member, context->root);
    if (!rel.isEmpty())
        failure.member = rel;
    if (!context->root.isEmpty()) {
        // A temporary path is gone when the text is read: what is below the
        // folder is the member's name, the folder itself the book.
        const QString top = QDir::cleanPath(context->root);
        // The folder with its slash must go before the bare folder. With root "/tmp/b",
        // "/tmp/b/a.jpg is bad" becomes "a.jpg is bad"; the other order would put the book's path
        // in front of "/a.jpg".
        failure.detail.replace(top + QLatin1Char('/'), QString());
        // The same path as written with the platform's separators, which differ on Windows.
        failure.detail.replace(QDir::toNativeSeparators(top + QLatin1Char('/')), QString());
        failure.detail.replace(top, QDir::toNativeSeparators(context->book));
    }
    // A detail that only repeats the member.
    if (!failure.member.isEmpty() && failure.detail.startsWith(failure.member + QStringLiteral(": ")))
        failure.detail.remove(0, failure.member.size() + 2);
    return failure;
}

void fail(const Failure &failure)
{
    // Completed before the exception is made, because its constructor fixes the what() text.
    throw ConversionFailure(completed(failure, t_book));
}

void fail(FailureKind kind, const QString &member, const QString &detail)
{
    // The book is left empty for completed() to fill in from the context.
    fail(Failure{QString(), member, kind, detail});
}

void fail(const QString &text)
{
    fail(Failure{QString(), QString(), FailureKind::Other, text});
}

Failure failure_of(const std::exception &e)
{
    // Our own exception gives back its kind, book and member; another one has only its what()
    // text, which becomes the detail of an Other failure.
    if (const auto *own = dynamic_cast<const ConversionFailure *>(&e))
        return own->failure();
    return Failure{QString(), QString(), FailureKind::Other, QString::fromUtf8(e.what())};
}

void warn(const Failure &failure, const QString &consequence, const QString &lead)
{
    // Worded like a thrown failure, but only logged: control returns to the caller, and the
    // consequence follows after "; ".
    const QString text = lead + failure_text(completed(failure, t_book));
    LOG_WARN(consequence.isEmpty() ? text : text + QStringLiteral("; ") + consequence);
}

void check_not_encrypted(const QString &path)
{
    if (!t_book || t_book->encrypted.isEmpty())
        return;
    // The lookup uses the cleaned path, so the set must hold cleaned paths too: "a/../b" is found
    // only as "b".
    if (t_book->encrypted.contains(QDir::cleanPath(path)))
        fail(FailureKind::Encrypted, path);
}

}  // namespace engine

}  // namespace epub2pdf

#include "books/convert_book.h"

#include "books/naming.h"
#include "books/placing.h"
#include "common/file_paths.h"
#include "common/staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

using epub2pdf::Failure;
using epub2pdf::FailureKind;

void set_failure(BookOutcome &outcome, const Failure &failure)
{
    outcome.failure = failure;
    outcome.error = epub2pdf::failure_text(failure);
}

// Why `filepath` cannot be converted before the engine is asked; empty when
// it is a file.
Failure missing_book(const QString &filepath)
{
    const QFileInfo info(filepath);
    // A book removed or moved after it was listed: the engine would find
    // nothing to unpack and say nothing.
    if (!info.exists())
        return Failure{filepath, QString(), FailureKind::NoSuchFile, QString()};
    if (!info.isFile())
        return Failure{filepath, QString(), FailureKind::NotABook, QString()};
    return Failure();
}

// True when writing `outfile` would replace the book `filepath` itself:
// the output's own entry (its folder's links resolved, not its own) is the
// book's file. A link at the output path is replaced, not what it points
// to, and a hard link leaves the book under its own name.
bool output_is_the_book(const QString &filepath, const QString &outfile)
{
    const QString book = QFileInfo(filepath).canonicalFilePath();
    const QFileInfo out(outfile);
    const QString folder = QFileInfo(out.absolutePath()).canonicalFilePath();
    if (book.isEmpty() || folder.isEmpty())
        return false;
    const QString entry = QDir(folder).filePath(out.fileName());
    return file_names_fold_case() ? folded_name(entry) == folded_name(book) : entry == book;
}

// Lets the engine write the PDF of `filepath` into `staging`. True when it
// holds a PDF; otherwise `outcome` says why (or that it was cancelled).
// `named` stands for the staging file in the texts.
bool write_staging(const QString &filepath, const StagingFile &staging, const QString &named, BookOutcome &outcome,
                   const epub2pdf::ConvertOptions &options)
{
    try {
        epub2pdf::convert(filepath, staging.path(), options);
    } catch (const epub2pdf::Cancelled &) {
        outcome.cancelled = true;
        return false;
    } catch (const epub2pdf::ConversionFailure &e) {
        // The staging name means nothing to a reader of the log.
        Failure failure = e.failure();
        failure.detail.replace(staging.path(), named);
        set_failure(outcome, failure);
        return false;
    } catch (const std::exception &e) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::Other,
                                     QString::fromUtf8(e.what()).replace(staging.path(), named)});
        return false;
    } catch (...) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::Other, QStringLiteral("unknown failure")});
        return false;
    }
    // The engine writes a whole PDF or nothing.
    if (QFileInfo(staging.path()).size() == 0) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::NoPages, QString()});
        return false;
    }
    return true;
}

// A finished PDF that could not be put in place: it is never thrown away
// because its name could not be had. It stays where it is, held while the
// program runs, and the next start's cleanup gives it a name.
void keep_unplaced(const QString &filepath, StagingFile &staging, const QString &why, BookOutcome &outcome)
{
    // place_output and replace_output say "Cannot write PATH: why": the
    // lead-in is the product's own, to be translated in the window.
    static const QString LEAD = QStringLiteral("Cannot write ");
    const bool lead = why.startsWith(LEAD);
    QString text = lead ? why.mid(LEAD.size()) : why;
    if (QFileInfo::exists(staging.path())) {
        staging.keep();
        text += QStringLiteral("; the converted book is kept as ") + staging.path();
    }
    set_failure(outcome, Failure{filepath, QString(), lead ? FailureKind::CannotWrite : FailureKind::Other, text});
}

}  // namespace

BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const epub2pdf::ConvertOptions &options, qint64 first_name)
{
    BookOutcome outcome;
    const QString wanted = QDir(folder).filePath(dst_filename(title, QStringLiteral(".pdf"), filepath));
    outcome.dstpath = choosename(wanted, first_name);
    if (const Failure missing = missing_book(filepath); missing.kind != FailureKind::Other) {
        set_failure(outcome, missing);
        return outcome;
    }
    StagingFile staging(folder);
    if (!staging.isValid()) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::CannotWrite,
                                     QStringLiteral("in ") + folder + QStringLiteral(": ") + staging.error()});
        return outcome;
    }
    if (!write_staging(filepath, staging, outcome.dstpath, outcome, options))
        return outcome;
    QString why;
    const QString placed = place_output(staging.path(), wanted, &why, first_name);
    if (placed.isEmpty()) {
        keep_unplaced(filepath, staging, why, outcome);
        return outcome;
    }
    staging.placed();
    outcome.dstpath = placed;
    outcome.ok = true;
    return outcome;
}

BookOutcome convert_book_to(const QString &filepath, const QString &outfile, const epub2pdf::ConvertOptions &options)
{
    BookOutcome outcome;
    outcome.dstpath = outfile;
    if (const Failure missing = missing_book(filepath); missing.kind != FailureKind::Other) {
        set_failure(outcome, missing);
        return outcome;
    }
    if (output_is_the_book(filepath, outfile)) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::CannotWrite,
                                     outfile + QStringLiteral(": that is the book itself")});
        return outcome;
    }
    // The PDF is written beside the output and replaces a file there only
    // once it is whole: a failure leaves whatever stood at the path.
    const QString folder = QFileInfo(outfile).absolutePath();
    StagingFile staging(folder);
    if (!staging.isValid()) {
        set_failure(outcome, Failure{filepath, QString(), FailureKind::CannotWrite,
                                     outfile + QStringLiteral(": ") + staging.error()});
        return outcome;
    }
    if (!write_staging(filepath, staging, outfile, outcome, options))
        return outcome;
    QString why;
    if (!replace_output(staging.path(), outfile, &why)) {
        keep_unplaced(filepath, staging, why, outcome);
        return outcome;
    }
    staging.placed();
    outcome.ok = true;
    return outcome;
}

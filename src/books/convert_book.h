// Converting one listed book into a folder: the rule that the window's
// conversion run and the batch command line share.
#pragma once

#include "engine/epub2pdf.h"
#include "engine/failure.h"

#include <QString>

// Outcome of converting one book into a folder.
struct BookOutcome {
    bool ok = false;         // a PDF of this conversion stands at dstpath
    bool cancelled = false;  // the cancellation flag ended the conversion
    QString dstpath;         // where the PDF is (ok) or was to go
    // Why it failed (not when cancelled): the book, the member at fault,
    // the cause; `error` is its text (epub2pdf::failure_text), as the log
    // and the command line give it. A book that gives no pages fails too
    // (FailureKind::NoPages).
    epub2pdf::Failure failure;
    QString error;
};

// Converts `filepath` into `folder` under the free name made from `title`
// (dst_filename, choosename from its `first_name`-th name: a batch gives the
// n-th of its books with one title "Title(n).pdf", whichever ends first). The engine writes the staging file of the
// conversion (common/staging.h) in `folder`, which is put in place by
// place_output once the PDF is whole. A cancelled or failed conversion
// leaves no file of its own behind; a finished PDF that cannot be put in
// place stays under its staging name, and the failure text says where.
// `options` go to the engine as they are: its cancellation flag ends the
// conversion (outcome `cancelled`), its progress callback hears of the pages
// written, on the calling thread (epub2pdf::Progress). Never throws.
BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const epub2pdf::ConvertOptions &options = epub2pdf::ConvertOptions(),
                         qint64 first_name = 0);

// The command line's one-book form: converts `filepath` into the file
// `outfile`, replacing a file there once the PDF is whole (replace_output),
// but never the book itself (a failure, CannotWrite). The staging file is
// made beside `outfile`. Never throws.
BookOutcome convert_book_to(const QString &filepath, const QString &outfile,
                            const epub2pdf::ConvertOptions &options = epub2pdf::ConvertOptions());

// Converting one listed book into a folder: the rule that the window's
// conversion run and the batch command line share.
#pragma once

#include "engine/epub2pdf.h"

#include <QString>

// Outcome of converting one book into a folder.
struct BookOutcome {
    bool ok = false;         // a PDF of this conversion stands at dstpath
    bool cancelled = false;  // the cancellation flag ended the conversion
    QString dstpath;         // where the PDF is (ok) or was to go
    QString error;           // why it failed: the engine's failure text, or
                             // what stood in the way of the file; empty when
                             // the book simply gave no PDF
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

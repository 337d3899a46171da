// Converting one listed book into a folder: the rule that the window's
// conversion run and the batch command line share.
#pragma once

#include <QString>

#include <atomic>

// Outcome of converting one book into a folder.
struct BookOutcome {
    bool ok = false;         // a PDF of this conversion stands at dstpath
    bool cancelled = false;  // the cancellation flag ended the conversion
    QString dstpath;         // where the PDF is (ok) or was to go
    QString error;           // the engine's failure text, if it failed
};

// Converts `filepath` into `folder` under the free name made from `title`
// (dst_filename, choosename). The engine writes to a private file beside the
// chosen name, which is then put in place by place_output; a cancelled or
// failed conversion leaves no file of its own behind. Never throws.
BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const std::atomic_bool *cancel = nullptr);

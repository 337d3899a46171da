#pragma once

#include "engine/epub2pdf.h"

#include <QString>
#include <QStringList>

class ProgressLine;

struct BatchOptions {
    // A book whose PDF stands in FOLDER already is not converted again.
    bool skip_existing = false;
    // Books converted at once.
    int jobs = 1;
    // Whether each PDF asks for two pages side by side.
    epub2pdf::Layout layout = epub2pdf::Layout::Auto;
};

// `-o FOLDER BOOK.epub|FOLDER...`: converts every book given or found under
// a folder given (library_books) into FOLDER under the name the window
// gives it, `jobs` at a time, printing one line per book in their order.
// SIGINT and SIGTERM stop every running conversion (each leaves no file)
// and start no further book.
// Returns 0 when every book gave a PDF or was skipped, 1 otherwise (also
// when stopped), 2 when FOLDER is not an existing folder (it is never
// created).
// With `line` (standard error is a terminal), the running books and how far
// each has come are shown on it.
int batch_command(const QString &folder, const QStringList &paths, const BatchOptions &options,
                  ProgressLine *line = nullptr);

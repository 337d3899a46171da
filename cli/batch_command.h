#pragma once

#include <QString>
#include <QStringList>

// `-o FOLDER BOOK.epub...`: converts each book, one after another, into
// FOLDER under the name the window gives it, printing one line per book.
// Returns 0 when every book gave a PDF, 1 otherwise, 2 when FOLDER is not an
// existing folder (it is never created).
int batch_command(const QString &folder, const QStringList &books);

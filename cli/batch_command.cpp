/*
 * Converts a list of books one after the other into one folder. Each book's metadata is read first
 * for its title, which goes with the path and folder to convert_book, and the outcome becomes one
 * numbered line on standard output. A failed book is only counted, so the rest still run and the
 * count sets the exit status at the end.
 */
#include "batch_command.h"

#include "books/convert_book.h"
#include "books/leftovers.h"
#include "books/naming.h"
#include "engine/epub2pdf.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void print_line(std::FILE *stream, const QString &text)
{
    // UTF-8, as the console shows it (console.h).
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
    // Flushed at once, so a pipe or file shows each result when its book ends.
    std::fflush(stream);
}

// The book's title as the window reads it when the book is added.
QString title_of(const QString &book)
{
    for (const auto &field : epub2pdf::epubMeta(book, QString())) {
        if (field.first == QLatin1String("title"))
            return book_title(field.second, book);
    }
    // Without a title field, book_title still gets the path to work from.
    return book_title(QString(), book);
}

}  // namespace

int batch_command(const QString &folder, const QStringList &books)
{
    if (!QFileInfo(folder).isDir()) {
        print_line(stderr, QStringLiteral("Output folder does not exist: ") + folder);
        return 2;
    }
    remove_leftovers({folder});
    int failed = 0;
    for (int i = 0; i < books.size(); ++i) {
        const QString &book = books.at(i);
        const QString count = QStringLiteral("[%1/%2] ").arg(i + 1).arg(books.size());
        const BookOutcome outcome = convert_book(book, title_of(book), folder);
        if (outcome.ok) {
            print_line(stdout, count + book + QStringLiteral(" -> ") + outcome.dstpath);
        } else {
            ++failed;
            const QString why = outcome.error.isEmpty() ? QStringLiteral("no output") : outcome.error;
            print_line(stdout, count + book + QStringLiteral(" failed: ") + why);
        }
    }
    return failed == 0 ? 0 : 1;
}

#include "batch_command.h"

#include "books/convert_book.h"
#include "books/leftovers.h"
#include "books/library.h"
#include "books/naming.h"
#include "common/file_paths.h"
#include "engine/epub2pdf.h"
#include "console.h"
#include "progress_line.h"
#include "signals.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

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

enum class Result { Converted, Failed, Skipped, Cancelled };

struct Book {
    QString path;
    QString title;
    qint64 name_index = 0;  // number_names
    QString expected;       // where this book's PDF stands after an earlier run
    // Under the batch's mutex: converting now, and the share of its pages
    // written (-1 until the conversion knows its pages); done.
    bool running = false;
    int percent = -1;
    bool done = false;
    Result result = Result::Failed;
    QString text;  // the output path, why it failed, or the file that stood in its way
};

// Gives each book its place among the books of the list whose titles give
// the same name: the n-th of them is named "Title(n).pdf" (or the next free
// name after it), whichever of them ends first, and that is where a run
// before this one put its PDF.
void number_names(std::vector<Book> &books, const QString &folder)
{
    QHash<QString, qint64> count;
    const QDir dir(folder);
    for (Book &book : books) {
        const QString first = candidate_name(dir.filePath(dst_filename(book.title, QStringLiteral(".pdf"), book.path)), 0);
        const QString name = QFileInfo(first).fileName();
        book.name_index = count[file_names_fold_case() ? folded_name(name) : name]++;
        book.expected = candidate_name(first, book.name_index);
    }
}

class Batch {
public:
    Batch(const QString &folder, const QStringList &paths, const BatchOptions &options, ProgressLine *line)
        : folder_(folder), options_(options), stop_(install_stop_signals()), line_(line)
    {
        for (const QString &path : paths) {
            Book book;
            book.path = path;
            books_.push_back(book);
        }
    }

    int run()
    {
        // Which name a book takes depends on the titles before it.
        for_each_book([](Book &book) { book.title = title_of(book.path); });
        number_names(books_, folder_);
        for_each_book([this](Book &book) { convert(book); }, true);
        if (line_)
            line_->clear();
        if (stop_->load()) {
            print_line(stderr, QStringLiteral("Stopped: %1 of %2 books not converted")
                                   .arg(books_.size() - converted_).arg(books_.size()));
            return 1;
        }
        return failed_ == 0 ? 0 : 1;
    }

private:
    QString folder_;
    BatchOptions options_;
    const std::atomic_bool *stop_;
    ProgressLine *line_;  // null: scripts and logs get the lines only
    std::vector<Book> books_;

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;
    int working_ = 0;
    std::uint64_t changes_ = 0;  // grows with every change the progress line shows
    // Counted as the lines are printed; skipped books count as converted.
    int failed_ = 0;
    size_t converted_ = 0;

    // Runs `work` on every book, options_.jobs books at a time, until the
    // stop flag is set; with `report`, prints each book's line, in the
    // books' order, as soon as the book and every one before it are done.
    template <typename Work>
    void for_each_book(Work work, bool report = false)
    {
        next_ = 0;
        for (Book &book : books_)
            book.done = false;
        const int threads = int(std::min<size_t>(size_t(std::max(1, options_.jobs)), books_.size()));
        working_ = threads;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([this, &work] {
                for (;;) {
                    std::unique_lock<std::mutex> lock(mutex_);
                    if (stop_->load() || next_ >= books_.size())
                        break;
                    Book &book = books_[next_++];
                    lock.unlock();
                    work(book);
                    lock.lock();
                    book.running = false;
                    book.done = true;
                    ++changes_;
                    changed_.notify_all();
                }
                std::lock_guard<std::mutex> lock(mutex_);
                --working_;
                changed_.notify_all();
            });
        }
        if (report) {
            for (size_t i = 0; i < books_.size(); ++i) {
                std::unique_lock<std::mutex> lock(mutex_);
                std::uint64_t drawn = changes_ - 1;
                for (;;) {
                    if (books_[i].done || working_ == 0)
                        break;
                    if (line_ && drawn != changes_) {
                        drawn = changes_;
                        const QString text = progress_text(running_books(), int(books_.size()), stderr_terminal_columns());
                        lock.unlock();
                        line_->show(text);
                        lock.lock();
                        continue;
                    }
                    changed_.wait(lock);
                }
                // Books are taken in order: none after a book never started
                // was started either.
                if (!books_[i].done)
                    break;
                lock.unlock();
                report_book(i);
            }
        }
        for (std::thread &worker : workers)
            worker.join();
    }

    void convert(Book &book)
    {
        if (options_.skip_existing && name_taken(book.expected)) {
            book.result = Result::Skipped;
            book.text = book.expected;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            book.running = true;
            ++changes_;
            changed_.notify_all();
        }
        const auto progress = [this, &book](int done, int total) {
            const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
            std::lock_guard<std::mutex> lock(mutex_);
            if (percent != book.percent) {
                book.percent = percent;
                ++changes_;
                changed_.notify_all();
            }
        };
        epub2pdf::ConvertOptions options;
        options.cancel = stop_;
        options.layout = options_.layout;
        if (line_)
            options.progress = progress;
        const BookOutcome outcome = convert_book(book.path, book.title, folder_, options, book.name_index);
        if (outcome.ok) {
            book.result = Result::Converted;
            book.text = outcome.dstpath;
        } else if (outcome.cancelled) {
            book.result = Result::Cancelled;
        } else {
            book.result = Result::Failed;
            // The line names the book already.
            book.text = epub2pdf::failure_text(outcome.failure, epub2pdf::FailureParts::WithoutBook);
        }
    }

    // Under the mutex.
    QList<RunningBook> running_books() const
    {
        QList<RunningBook> running;
        for (size_t i = 0; i < books_.size(); ++i) {
            if (books_[i].running)
                running.append({int(i + 1), books_[i].title, books_[i].percent});
        }
        return running;
    }

    void report_book(size_t i)
    {
        if (line_)
            line_->clear();
        const Book &book = books_[i];
        const QString head =
            QStringLiteral("[%1/%2] ").arg(i + 1).arg(books_.size()) + book.path;
        switch (book.result) {
        case Result::Converted:
            ++converted_;
            print_line(stdout, head + QStringLiteral(" -> ") + book.text);
            break;
        case Result::Skipped:
            ++converted_;
            print_line(stdout, head + QStringLiteral(" skipped: ") + book.text + QStringLiteral(" exists"));
            break;
        case Result::Cancelled:
            ++failed_;
            print_line(stdout, head + QStringLiteral(" cancelled"));
            break;
        case Result::Failed:
            ++failed_;
            print_line(stdout, head + QStringLiteral(" failed: ") + book.text);
            break;
        }
    }
};

}  // namespace

int batch_command(const QString &folder, const QStringList &paths, const BatchOptions &options, ProgressLine *line)
{
    if (!QFileInfo(folder).isDir()) {
        print_line(stderr, QStringLiteral("Output folder does not exist: ") + folder);
        return 2;
    }
    const LibraryBooks library = library_books(paths);
    for (const QString &unreadable : library.unreadable)
        print_line(stderr, QStringLiteral("Cannot read folder ") + unreadable);
    remove_leftovers({folder});
    if (library.books.isEmpty()) {
        print_line(stderr, QStringLiteral("No EPUB book found"));
        return library.unreadable.isEmpty() ? 0 : 1;
    }
    Batch batch(folder, library.books, options, line);
    const int code = batch.run();
    return library.unreadable.isEmpty() ? code : 1;
}

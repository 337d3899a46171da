// The conversion worker of a run.
#pragma once

#include "book_record.h"
#include "books/convert_book.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class RunQueue;

// Converts the records of its run queue one after another and hands each
// outcome back with signalWork. It reads only the record's filepath and
// title; the GUI thread writes the outcome.
class ThreadWork : public QThread {
    Q_OBJECT
public:
    // `parent`: the controller that starts the run.
    ThreadWork(std::shared_ptr<RunQueue> queue, QObject *parent);

    // Stop request: a waiting worker wakes and ends, no further book starts,
    // and the book in hand is cancelled and abandoned (no signalWork for it).
    void stop();

    // Converts one book of a run into `folder`: convert_book, unless a test
    // puts another in to hold the worker at a moment of its choosing. The
    // options carry the worker's stop flag and its progress callback.
    using BookConverter = BookOutcome (*)(const QString &filepath, const QString &title, const QString &folder,
                                          const epub2pdf::ConvertOptions &options);
    static BookConverter convertBook;

signals:
    // The book's outcome; `error` is why it failed, as the log says it,
    // `failure` the same in parts (the window's tip translates it).
    void signalWork(ItemDataPtr item, int status, QString dstpath, QString error, epub2pdf::Failure failure);
    // The book in hand: 0 of 0 when the worker takes it, then `done` of
    // `total` pages written, as the engine reports them (a few times a
    // second at most).
    void signalProgress(ItemDataPtr item, int done, int total);

protected:
    void run() override;

private:
    void do_convert();

    std::shared_ptr<RunQueue> queue_;
    ItemDataPtr item_;  // the record in hand
    std::atomic_bool stop_{false};
};

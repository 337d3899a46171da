#include "thread_work.h"

#include "run_queue.h"

#include "common/output_folder.h"
#include "common/log.h"
#include "engine/epub2pdf.h"

ThreadWork::BookConverter ThreadWork::convertBook = [](const QString &filepath, const QString &title,
                                                      const QString &folder, const epub2pdf::ConvertOptions &options) {
    return convert_book(filepath, title, folder, options);
};

ThreadWork::ThreadWork(std::shared_ptr<RunQueue> queue, QObject *parent)
    : QThread(parent)
    , queue_(std::move(queue))
{
}

void ThreadWork::stop()
{
    stop_ = true;
    queue_->stop();
}

void ThreadWork::run()
{
    while (!stop_) {
        item_ = queue_->take();
        if (!item_)
            break;
        do_convert();
    }
    item_.reset();
}

void ThreadWork::do_convert()
{
    // The output folder as configured when the book starts.
    const QString folder = output_folder();
    const ItemDataPtr item = item_;
    emit signalProgress(item, 0, 0);
    epub2pdf::ConvertOptions options;
    options.cancel = &stop_;
    options.progress = [this, item](int done, int total) {
        if (!stop_)
            emit signalProgress(item, done, total);
    };
    const BookOutcome outcome = convertBook(item->filepath, item->title, folder, options);
    // A stopped run abandons the book in hand.
    if (outcome.cancelled || stop_)
        return;
    epub2pdf::Failure failure = outcome.failure;
    QString error = outcome.error;
    // A converter that gives neither a PDF nor a reason found no page to
    // make; the row and the log still say why.
    if (!outcome.ok && failure.isEmpty() && error.isEmpty())
        failure = epub2pdf::Failure{item->filepath, QString(), epub2pdf::FailureKind::NoPages, QString()};
    if (!outcome.ok && error.isEmpty())
        error = epub2pdf::failure_text(failure);
    if (!outcome.ok)
        LOG_ERROR(QStringLiteral("Failed to extract epub to pdf: ") + error);
    emit signalWork(item_, outcome.ok ? ItemData::STATUS_OK : ItemData::STATUS_FAILED, outcome.dstpath,
                    outcome.ok ? QString() : error, outcome.ok ? epub2pdf::Failure() : failure);
}

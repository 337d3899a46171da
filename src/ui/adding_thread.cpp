/*
 * Turns the EPUB files of a batch into ItemData records. Reader threads claim positions from a
 * shared atomic counter and put each record in the slot of its position. The calling thread takes
 * the slots in index order, so a slow book holds back the handing over of later ones but not their
 * reading.
 */
#include "adding_thread.h"

#include "books/naming.h"
#include "common/common.h"
#include "common/picture_sniff.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

ItemDataPtr read_book_record(const QString &path, const QString &coverdir)
{
    auto item = std::make_shared<ItemData>();
    item->filepath = path;
    const QString thumb = QDir(coverdir).filePath(get_md5(path) + QStringLiteral(".jpg"));
    QString title;
    try {
        for (const auto &field : epub2pdf::epubMeta(path, thumb)) {
            if (field.first == QLatin1String("title"))
                title = field.second;
            else if (field.first == QLatin1String("creator"))
                item->author = field.second;
        }
    } catch (...) {
        // epubMeta catches its own failures; anything else leaves the book
        // as one that cannot be read.
        title.clear();
        item->author.clear();
    }
    item->title = book_title(title, path);
    // Without a usable thumbnail the record keeps the default cover that ItemData starts with.
    if (is_image(thumb))
        item->cover = thumb;
    return item;
}

void th_add_files(const QStringList &paths, const QString &coverdir, const std::atomic_bool &stop, BookReader read,
                  const std::function<void(ItemDataPtr, double)> &emit_meta)
{
    const int n = int(paths.size());
    if (n == 0)
        return;
    // Books are read ahead on up to one thread a core; the records are
    // handed over strictly in the batch's order.
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::vector<ItemDataPtr> done;
        std::atomic<int> next{0};
    } shared;
    // Sized before a reader starts, so the slots never move while threads write to them.
    shared.done.resize(size_t(n));
    auto reader = [&paths, &coverdir, &shared, &stop, read, n] {
        for (int i = shared.next++; i < n && !stop; i = shared.next++) {
            ItemDataPtr item = read(paths.at(i), coverdir);
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                shared.done[size_t(i)] = std::move(item);
            }
            shared.ready.notify_all();
        }
    };
    // Ten books on eight cores get 4 readers, two books get 2.
    const int readers = std::min(n, std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back(reader);
    for (int i = 0; i < n && !stop; ++i) {
        ItemDataPtr item;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            // A null slot means not read yet, so the reader function must return a non-null
            // record.
            shared.ready.wait(lock, [&] { return shared.done[size_t(i)] != nullptr; });
            item = std::move(shared.done[size_t(i)]);
        }
        // Stop may have been set during the wait; the record just taken is then dropped.
        if (stop)
            break;
        const double progress = i + 1 == n ? 100.0 : (i + 1) * 100.0 / n;
        emit_meta(std::move(item), progress);
    }
    // The readers hold references to shared and to the arguments, so they must end before this
    // frame does.
    for (std::thread &t : threads)
        t.join();
}

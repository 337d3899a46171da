// Times epubMeta in process (as the application's adding thread calls it):
//   meta_timing THUMB_FOLDER BOOK.epub...
// Prints the median, 90th percentile and maximum milliseconds per book.
#include "engine/epub2pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: meta_timing THUMB_FOLDER BOOK.epub...\n");
        return 2;
    }
    const QDir thumbs(args.at(0));
    const QStringList books = args.mid(1);
    // Warm up (plugin loading, first page-cache reads).
    for (int i = 0; i < std::min<int>(5, books.size()); ++i)
        epub2pdf::epubMeta(books.at(i), thumbs.filePath(QStringLiteral("warm.jpg")));
    std::vector<double> ms;
    int written = 0;
    for (const QString &book : books) {
        const QString thumb = thumbs.filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".jpg"));
        QFile::remove(thumb);
        QElapsedTimer timer;
        timer.start();
        const epub2pdf::MetaMap meta = epub2pdf::epubMeta(book, thumb);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!meta.isEmpty() && QFileInfo(thumb).isFile())
            ++written;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms.at(static_cast<size_t>(q * static_cast<double>(ms.size() - 1))); };
    std::printf("%zu books, %d thumbnails: median %.1f ms, p90 %.1f ms, max %.1f ms a book\n", ms.size(), written,
                at(0.5), at(0.9), ms.back());
    return 0;
}

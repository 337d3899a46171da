// Times how soon a conversion ends after its cancellation flag is set:
//   cancel_timing [--points N] BOOK.epub...
// Each book is converted once in full to learn its duration T, then N times
// more with the flag set at T/(N+1), 2T/(N+1), ... ; prints the time from
// setting the flag to the end of the call, and checks that the cancelled
// conversion left nothing in the output folder or in the temporary area.
#include "engine/epub2pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int entry_count(const QString &dir)
{
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

}  // namespace

int main(int argc, char *argv[])
{
    // The output folder and the engine's temporary area, both watched.
    QTemporaryDir tmp;
    QTemporaryDir out_dir;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QCoreApplication app(argc, argv);
    QStringList books = app.arguments().mid(1);
    int points = 9;
    if (books.size() >= 2 && books.first() == QLatin1String("--points")) {
        points = std::max(1, books.at(1).toInt());
        books = books.mid(2);
    }
    if (books.isEmpty()) {
        std::fprintf(stderr, "usage: cancel_timing [--points N] BOOK.epub...\n");
        return 2;
    }
    const QString out = QDir(out_dir.path()).filePath(QStringLiteral("out.pdf"));
    bool clean = true;
    double worst_all = 0;
    for (const QString &book : books) {
        QElapsedTimer full;
        full.start();
        epub2pdf::convert(book, out);
        const qint64 total_ms = full.elapsed();
        QFile::remove(out);
        double worst = 0;
        std::printf("%s: %lld ms in full; ended after the request (ms):", qPrintable(QFileInfo(book).fileName()),
                    static_cast<long long>(total_ms));
        for (int k = 1; k <= points; ++k) {
            std::atomic_bool cancel{false};
            std::atomic<qint64> ended_ns{0};
            bool cancelled = false;
            QElapsedTimer clock;
            clock.start();
            std::thread worker([&] {
                try {
                    epub2pdf::convert(book, out, {&cancel, {}});
                } catch (const epub2pdf::Cancelled &) {
                    cancelled = true;
                } catch (...) {
                }
                ended_ns = clock.nsecsElapsed();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(total_ms * k / (points + 1)));
            const qint64 asked_ns = clock.nsecsElapsed();
            cancel = true;
            worker.join();
            const double latency = cancelled ? double(ended_ns - asked_ns) / 1e6 : 0.0;
            worst = std::max(worst, latency);
            std::printf(" %s%.1f", cancelled ? "" : "(done) ", latency);
            if (!cancelled)
                QFile::remove(out);  // finished before the request
            if (entry_count(out_dir.path()) != 0 || entry_count(tmp.path()) != 0)
                clean = false;
            QFile::remove(out);
        }
        std::printf("; worst %.1f ms\n", worst);
        worst_all = std::max(worst_all, worst);
    }
    std::printf("worst over all books: %.1f ms; %s\n", worst_all,
                clean ? "nothing left behind" : "FILES LEFT BEHIND");
    return clean ? 0 : 1;
}

// Times adding a batch of books to the window's list, as a drop does:
//   adding_timing [--runs N] BOOK.epub...
// Drives UIConvert::addFiles on the shown main window (offscreen unless
// QT_QPA_PLATFORM says otherwise), from the call until the loading dialog has
// closed and every record is listed; each run starts with an empty cover
// folder. Prints the wall time of each run and the best.
#include "common/product.h"
#include "uiConvert.h"
#include "uiMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList books = app.arguments().mid(1);
    int runs = 3;
    if (books.size() >= 2 && books.first() == QLatin1String("--runs")) {
        runs = std::max(1, books.at(1).toInt());
        books = books.mid(2);
    }
    if (books.isEmpty()) {
        std::fprintf(stderr, "usage: adding_timing [--runs N] BOOK.epub...\n");
        return 2;
    }
    for (QString &book : books)
        book = QDir::toNativeSeparators(QFileInfo(book).absoluteFilePath());

    QTemporaryDir home;
    create_product(QStringLiteral("Vellumark"), home.path(), home.path());
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        QDir(apps->coverpath).removeRecursively();
        QDir().mkpath(apps->coverpath);
        UIMain win;
        win.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        win.uiConvert->addFiles(books);
        const double s = double(timer.nsecsElapsed()) / 1e9;
        int covers = 0;
        for (const ItemDataPtr &item : std::as_const(win.uiConvert->itemDatas))
            covers += item->cover != QLatin1String(":/images/cover.png");
        std::printf("run %d: %lld books listed (%d with covers) in %.3f s, %.1f ms a book\n", run + 1,
                    static_cast<long long>(win.uiConvert->itemDatas.size()), covers, s, s * 1000 / books.size());
        seconds.push_back(s);
    }
    std::printf("best of %d: %.3f s for %lld books (%d reading threads)\n", runs,
                *std::min_element(seconds.begin(), seconds.end()), static_cast<long long>(books.size()),
                std::clamp(QThread::idealThreadCount(), 1, 4));
    return 0;
}

// The book list at work: drops, adding batches, conversion runs, the row
// menu and icon clicks, stopping a run, and covers drawn from the cache.
#include "dialogs.h"
#include "books/convert_book.h"
#include "engine/cancel.h"
#include "books/reveal.h"
#include "common/file_paths.h"
#include "common/product.h"
#include "common/settings.h"
#include "delegate.h"
#include "epubbuilder.h"
#include "filefaults.h"
#include "largebook.h"
#include "logcapture.h"
#include "marktranslator.h"
#include "row_texts.h"
#include "popupanswer.h"
#include "portable.h"
#include "uiConvert.h"
#include "model_work.h"
#include "row_layout.h"
#include "thread_work.h"
#include "uiLoading.h"
#include "uiMain.h"
#include "window_parts.h"
#include "stack_main.h"
#include "view_work.h"
#include "urlcatcher.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

QUrl g_opened;  // the last folder handed to the desktop's handler

QString g_tmp;  // the engine's temporary area (set_temp_area) for this test

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A two-page picture book; with `cover_size` its first picture is the cover.
void picture_book(const QString &path, const QString &title, const QString &creator = QString(),
                  const QSize &cover_size = QSize())
{
    EpubBuilder b;
    b.addContainer();
    const QSize size = cover_size.isValid() ? cover_size : QSize(30, 40);
    b.add("OEBPS/a.jpg", imageBytes(testImage(size.width(), size.height(), 1), "JPG"));
    b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
    QByteArray opf = makeOpf({"a.jpg", "b.jpg"}, title, creator);
    if (cover_size.isValid())
        opf.replace("<item id=\"i0\"", "<item id=\"i0\" properties=\"cover-image\"");
    b.add("OEBPS/content.opf", opf);
    QVERIFY(b.write(path));
}

// What the replaced Add dialog was asked and what it answers.
struct OpenCalls {
    QStringList captions, dirs, filters;
    QStringList answer;
};
OpenCalls g_open;

QStringList fake_open_file_names(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    g_open.captions << caption;
    g_open.dirs << dir;
    g_open.filters << filter;
    return g_open.answer;
}

// Stand-ins for the run worker's book converter (ThreadWork::convertBook).

// Records the titles in the order the worker takes them, then converts.
QMutex g_titles_mutex;
QStringList g_titles;
BookOutcome recording_convert(const QString &filepath, const QString &title, const QString &folder,
                              const epub2pdf::ConvertOptions &options)
{
    {
        QMutexLocker lock(&g_titles_mutex);
        g_titles.append(title);
    }
    return convert_book(filepath, title, folder, {options.cancel, {}});
}

// Has the book (g_entered) and holds it until the test lets it go
// (g_release) or, with g_until_stop, until the run is stopped; then reports
// it converted, as a book that finished just then would be.
std::atomic_bool g_entered{false};
std::atomic_bool g_release{false};
std::atomic_bool g_until_stop{false};
BookOutcome held_convert(const QString &, const QString &title, const QString &folder,
                         const epub2pdf::ConvertOptions &options)
{
    g_entered = true;
    const QDeadlineTimer deadline(30000);
    while (!g_release && !(g_until_stop && options.cancel->load()) && !deadline.hasExpired())
        QThread::msleep(1);
    BookOutcome outcome;
    outcome.ok = true;
    outcome.dstpath = QDir(folder).filePath(title + QStringLiteral(".pdf"));
    return outcome;
}

// Puts `converter` in for the worker, and the worker's stop wait at
// `wait_ms`, until the guard goes.
auto use_converter(ThreadWork::BookConverter converter, int wait_ms = UIConvert::stopWaitMs)
{
    const ThreadWork::BookConverter previous = ThreadWork::convertBook;
    const int previous_wait = UIConvert::stopWaitMs;
    ThreadWork::convertBook = converter;
    UIConvert::stopWaitMs = wait_ms;
    g_entered = false;
    g_release = false;
    g_until_stop = false;
    return qScopeGuard([previous, previous_wait] {
        // A held stand-in still running goes on to its end.
        g_release = true;
        ThreadWork::convertBook = previous;
        UIConvert::stopWaitMs = previous_wait;
    });
}

// Holds a real conversion at its first cancellation point once its
// temporary folder holds a file, until the conversion's flag is set.
std::atomic_bool g_engine_held{false};
void hold_in_the_middle(const std::atomic_bool *flag)
{
    if (!flag)
        return;
    if (!g_engine_held) {
        QDirIterator it(g_tmp, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return;
        g_engine_held = true;
    }
    const QDeadlineTimer deadline(30000);
    while (!flag->load() && !deadline.hasExpired())
        QThread::msleep(1);
}

// Texts of the warning boxes the window would have shown.
QStringList g_warnings;

void fake_warning(QWidget *, const QString &text)
{
    g_warnings << text;
}

// A batch held in its middle: the books named "held..." are read only once
// the gate opens; the others are read at once (title: their stem).
struct Gate {
    QMutex mutex;
    QWaitCondition opened;
    bool open = false;
    std::atomic<int> reads{0};

    void release()
    {
        QMutexLocker lock(&mutex);
        open = true;
        opened.wakeAll();
    }
};
Gate *g_gate = nullptr;

// Makes `gate` the closed gate of the test in hand; the guard it gives opens
// it when the test ends, passed or failed. Gates are static, so that a
// thread that a failure left waiting still finds its gate.
auto use_gate(Gate &gate)
{
    gate.open = false;
    gate.reads = 0;
    g_gate = &gate;
    return qScopeGuard([&gate] { gate.release(); });
}

ItemDataPtr gated_reader(const QString &path, const QString &)
{
    ++g_gate->reads;
    if (QFileInfo(path).fileName().startsWith(QLatin1String("held"))) {
        QMutexLocker lock(&g_gate->mutex);
        while (!g_gate->open)
            g_gate->opened.wait(&g_gate->mutex);
    }
    auto item = std::make_shared<ItemData>();
    item->filepath = path;
    item->title = QFileInfo(path).completeBaseName();
    return item;
}

}  // namespace

class TestUiRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    QString books_;
    QString out_;
    UrlCatcher catcher_;
    std::unique_ptr<UIMain> win_;
    UIConvert *c_ = nullptr;
    const UIConvert::BookReader qt_reader_ = UIConvert::readBook;

    QString book(const QString &name) const { return QDir(books_).filePath(name); }
    QString out(const QString &name) const { return QDir(out_).filePath(name); }
    ItemDataPtr item(int row) const { return c_->records().at(row); }

    // Runs the list to its end.
    void runAll()
    {
        c_->convert();
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
    }

    // Answers the row menu of the next openRowMenu() with `handle`, run from
    // inside the menu's exec().
    std::unique_ptr<PopupAnswer<QMenu>> menuAnswer_;
    void onMenu(const std::function<void(QMenu *)> &handle)
    {
        menuAnswer_ = std::make_unique<PopupAnswer<QMenu>>(handle);
    }
    // Opens the row menu; false (and why) when it was not answered.
    bool openRowMenu()
    {
        c_->slotViewWorkMenu(QPoint());
        const bool answered = menuAnswer_ && menuAnswer_->answered();
        if (!answered)
            qWarning("row menu: %s", menuAnswer_ ? qPrintable(menuAnswer_->problem()) : "no answer set");
        menuAnswer_.reset();
        return answered;
    }

    void makeCurrent(int row)
    {
        parts::viewWork(win_.get())->selectionModel()->setCurrentIndex(c_->model()->index(row, 0),
                                                          QItemSelectionModel::ClearAndSelect);
    }

    QPoint iconPoint(int row, bool status) const
    {
        const QRect r = parts::viewWork(win_.get())->visualRect(c_->model()->index(row, 0));
        return QPoint(r.x() + r.width() - (status ? 129 : 88) + 10, r.y() + 44 + 10);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
        books_ = QDir(home_.path()).filePath(QStringLiteral("books"));
        out_ = QDir(home_.path()).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(books_));
        catcher_.install();
        dialogs::warning = fake_warning;
    }

    void cleanupTestCase() { catcher_.uninstall(); }

    void init()
    {
        QDir(out_).removeRecursively();
        QVERIFY(QDir().mkpath(out_));
        conf->set(QStringLiteral("outputpath"), out_);
        catcher_.urls.clear();
        g_warnings.clear();
        win_ = std::make_unique<UIMain>();
        c_ = win_->uiConvert;
    }

    void cleanup()
    {
        menuAnswer_.reset();
        win_.reset();
        c_ = nullptr;
        UIConvert::readBook = qt_reader_;
        catcher_.install();
    }

    // ---------------------------------------------------------------- drops

    void dragFiles_data()
    {
        QTest::addColumn<QStringList>("dropped");  // "http..." stays a web link
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("epub") << QStringList{"a.epub"} << QStringList{"a.epub"};
        QTest::newRow("capital extension") << QStringList{"B.EPUB"} << QStringList{"B.EPUB"};
        QTest::newRow("comic archives, any case")
            << QStringList{"a.cbz", "b.CBR", "c.cb7", "d.Cbt", "e.cbx"} << QStringList{"a.cbz", "b.CBR", "c.cb7", "d.Cbt"};
        QTest::newRow("folder") << QStringList{"folder.epub"} << QStringList();
        QTest::newRow("other extension") << QStringList{"c.txt"} << QStringList();
        QTest::newRow("dots only at the start") << QStringList{".epub"} << QStringList();
        QTest::newRow("missing file") << QStringList{"gone.epub"} << QStringList();
        QTest::newRow("web link") << QStringList{"http://example.org/a.epub"} << QStringList();
        QTest::newRow("mixed, in order")
            << QStringList{"c.txt", "B.EPUB", "http://example.org/a.epub", "folder.epub", "sub/../a.epub"}
            << QStringList{"B.EPUB", "a.epub"};
    }

    void dragFiles()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, kept);
        const QString dir = QDir(home_.path()).filePath(QStringLiteral("drop"));
        for (const char *name : {"a.epub", "B.EPUB", "c.txt", ".epub", "sub/x", "a.cbz", "b.CBR", "c.cb7", "d.Cbt", "e.cbx"})
            write_file(QDir(dir).filePath(QLatin1String(name)), "x");
        QDir(dir).mkpath(QStringLiteral("folder.epub"));

        QList<QUrl> urls;
        for (const QString &d : dropped)
            urls.append(d.startsWith("http") ? QUrl(d) : QUrl::fromLocalFile(QDir(dir).filePath(d)));
        QMimeData mime;
        mime.setUrls(urls);
        QStringList expected;
        for (const QString &k : kept)
            expected.append(QDir::toNativeSeparators(QDir(dir).filePath(k)));  // as the system writes it
        QCOMPARE(StackMain::drag_files(&mime), expected);

        // The drop target refuses what gives no path, and hands on the rest.
        StackMain *stack = parts::stackMain(win_.get());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(stack, &enter);
        QCOMPARE(enter.isAccepted(), !kept.isEmpty());
        QSignalSpy dropped_spy(stack, &StackMain::signalDrop);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(stack, &drop);
        QCOMPARE(drop.isAccepted(), !kept.isEmpty());
        QCOMPARE(dropped_spy.size(), kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty()) {
            QCOMPARE(dropped_spy.first().first().toStringList(), expected);
            // The window adds them once the drop is over.
            QTRY_COMPARE(c_->records().size(), kept.size());
            QCOMPARE(c_->records().first()->filepath, expected.first());
        }
    }

    // ------------------------------------------------------- Add and Open

    // Add: the books chosen go to the list in the dialog's order, and the
    // next dialog opens in the folder of the first one.
    void addThroughDialog()
    {
        const QString sub = QDir(books_).filePath(QStringLiteral("add"));
        QVERIFY(QDir().mkpath(sub));
        const QString a = QDir(sub).filePath(QStringLiteral("b-second.epub"));
        const QString b = QDir(sub).filePath(QStringLiteral("a-first.epub"));
        picture_book(a, QStringLiteral("Second"));
        picture_book(b, QStringLiteral("First"));
        g_open = OpenCalls();
        g_open.answer = QStringList{a, b};
        const dialogs::OpenFileNames qt_dialog = dialogs::getOpenFileNames;
        dialogs::getOpenFileNames = fake_open_file_names;
        const auto restore = qScopeGuard([qt_dialog] { dialogs::getOpenFileNames = qt_dialog; });
        MarkTranslator marks;
        QCoreApplication::installTranslator(&marks);
        QTest::mouseClick(parts::btnAdd(win_.get()), Qt::LeftButton);
        QCoreApplication::removeTranslator(&marks);
        QCOMPARE(g_open.captions, QStringList{"<Add epub Books>"});
        QCOMPARE(g_open.filters, QStringList{"<Epub Books and Comic Archives(*.epub *.cbz *.cbr *.cb7 *.cbt)>"});
        QCOMPARE(g_open.dirs, QStringList{HOMEPATH});
        QCOMPARE(c_->records().size(), 2);
        QCOMPARE(item(0)->filepath, a);
        QCOMPARE(item(1)->filepath, b);
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageView(win_.get()));
        QCOMPARE(win_->pre_add_path, sub);

        // Cancelled: nothing changes.
        g_open.answer.clear();
        win_->slotBtnAdd();
        QCOMPARE(g_open.dirs.value(1), sub);
        QCOMPARE(win_->pre_add_path, sub);
        QCOMPARE(c_->records().size(), 2);

        // During a run the dialog still opens and its folder is remembered,
        // but no book is added.
        const QString other = QDir(books_).filePath(QStringLiteral("other.epub"));
        picture_book(other, QStringLiteral("Other"));
        g_open.answer = QStringList{other};
        item(0)->converting = true;
        win_->slotBtnAdd();
        item(0)->converting = false;
        QCOMPARE(win_->pre_add_path, books_);
        QCOMPARE(c_->records().size(), 2);
    }

    // Open: the output folder through the desktop's handler, whatever
    // characters its path holds.
    void openShowsOutputFolder()
    {
        const QString odd = QDir(home_.path()).filePath(QStringLiteral("out #1 ?%"));
        conf->set(QStringLiteral("outputpath"), odd);
        QTest::mouseClick(parts::btnOpen(win_.get()), Qt::LeftButton);
        QCOMPARE(catcher_.urls, QList<QUrl>({QUrl::fromLocalFile(odd)}));
        QCOMPARE(catcher_.urls.first().toLocalFile(), odd);
    }

    // --------------------------------------------------------------- adding

    void batchOfThree()
    {
        QAbstractItemModelTester tester(c_->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString first = book("first.epub");
        picture_book(first, QStringLiteral("First"));
        c_->addFiles({first});
        QCOMPARE(c_->records().size(), 1);
        parts::stackMain(win_.get())->setCurrentWidget(parts::pageHome(win_.get()));

        // The first of the batch has the largest cover and takes longest to
        // read; the records still arrive in the batch's order.
        const QString covered = book("covered.epub");
        const QString untitled = book("Untitled Book.v2.epub");
        const QString broken = book("broken.epub");
        picture_book(covered, QStringLiteral("Moon"), QStringLiteral("Ann"), QSize(1700, 2550));
        picture_book(untitled, QString());
        write_file(broken, "not a zip");
        QSignalSpy bar(c_->loadingDialog()->probarLoading, &QProgressBar::valueChanged);
        c_->addFiles({covered, untitled, broken});

        QVERIFY(!c_->loadingDialog()->isVisible());
        QList<int> values;
        for (const auto &args : bar)
            values.append(args.first().toInt());
        QCOMPARE(values, QList<int>({33, 66, 100, 0}));
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageView(win_.get()));
        QCOMPARE(c_->records().size(), 4);

        const ItemDataPtr moon = item(1);
        QCOMPARE(moon->filepath, covered);
        QCOMPARE(moon->title, QStringLiteral("Moon"));
        QCOMPARE(moon->author, QStringLiteral("Ann"));
        const QString thumb = QDir(apps->coverpath).filePath(get_md5_text(covered) + ".jpg");
        QCOMPARE(moon->cover, thumb);
        QCOMPARE(QImage(thumb).size(), QSize(170, 255));

        QCOMPARE(item(2)->filepath, untitled);
        QCOMPARE(item(2)->title, QStringLiteral("Untitled Book.v2"));
        QCOMPARE(item(2)->author, QString());
        QCOMPARE(item(2)->cover, QStringLiteral(":/images/cover.png"));

        QCOMPARE(item(3)->filepath, broken);
        QCOMPARE(item(3)->title, QStringLiteral("broken"));
        QCOMPARE(item(3)->cover, QStringLiteral(":/images/cover.png"));
        QCOMPARE(item(3)->status, ItemData::STATUS_NORMAL);

        // The new rows are at the bottom and the last one is in view.
        const QRect last = parts::viewWork(win_.get())->visualRect(c_->model()->index(3, 0));
        QVERIFY(parts::viewWork(win_.get())->viewport()->rect().intersects(last));
    }

    // A book listed already is not added again. Where file names keep their
    // case (Linux), a book is its path's exact text: the same file through
    // another text is another book. Where the file system folds case
    // (Windows, macOS), the list compares the canonical path case-folded, as
    // that file system compares names: another text of the same file, in
    // other letters too, is the book listed already.
    void duplicatesByPathKey_data()
    {
        QTest::addColumn<QString>("again");  // the listed book's file, named again inside the books folder
        QTest::addColumn<bool>("listed");    // counts as the book listed already
        const bool folds = file_names_fold_case();
        QTest::newRow("./ step") << "./dup.epub" << folds;
        if (folds)
            QTest::newRow("other case") << "DUP.Epub" << true;
    }

    void duplicatesByPathKey()
    {
        QFETCH(QString, again);
        QFETCH(bool, listed);
        const QString a = book("dup.epub");
        picture_book(a, QStringLiteral("Dup"));
        c_->addFiles({a, a});  // twice in one batch: both selected
        QCOMPARE(c_->records().size(), 2);
        parts::stackMain(win_.get())->setCurrentWidget(parts::pageHome(win_.get()));
        c_->addFiles({a});  // listed already: nothing read, the list page shows
        QCOMPARE(c_->records().size(), 2);
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageView(win_.get()));
        c_->addFiles({books_ + QLatin1Char('/') + again});
        QCOMPARE(c_->records().size(), listed ? 2 : 3);
        if (!listed)
            QCOMPARE(item(2)->title, QStringLiteral("Dup"));
    }

    void addingIgnoredDuringRun()
    {
        const QString a = book("busy.epub");
        picture_book(a, QStringLiteral("Busy"));
        c_->addFiles({a});
        item(0)->converting = true;
        c_->addFiles({book("other.epub")});
        QCOMPARE(c_->records().size(), 1);
        QVERIFY(!c_->loadingDialog()->isVisible());
        item(0)->converting = false;
    }

    // Closing the loading dialog (its title bar) in the middle of a batch:
    // the books listed so far stay, the rest are never added, not even
    // during the run that Start begins once the reading has stopped.
    // The dialog closed by its title bar's button, or by Escape.
    void closingDialogStopsBatch_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }

    void closingDialogStopsBatch()
    {
        QFETCH(bool, escape);
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << book(QStringLiteral("read%1.epub").arg(i));
            picture_book(paths.last(), QStringLiteral("Read %1").arg(i));
        }
        for (int i = 3; i < 10; ++i)
            paths << book(QStringLiteral("held%1.epub").arg(i));
        static Gate gate;
        const auto opens = use_gate(gate);
        UIConvert::readBook = gated_reader;

        // Books 0 to 2 are listed and book 3 is held: the batch is in its
        // middle when the dialog closes. Should that moment not come, the
        // dialog is closed all the same, and the test fails.
        int listedWhenClosed = -1;
        QTimer poll;
        const QDeadlineTimer deadline(30000);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (c_->records().size() == 3 && c_->loadingDialog()->isVisible()) {
                listedWhenClosed = int(c_->records().size());
                if (escape)
                    QTest::keyClick(c_->loadingDialog(), Qt::Key_Escape);
                else
                    c_->loadingDialog()->close();  // as the title bar's close button does
            } else if (deadline.hasExpired()) {
                c_->loadingDialog()->close();
            }
        });
        poll.start(5);
        c_->addFiles(paths);
        poll.stop();
        QCOMPARE(listedWhenClosed, 3);
        QVERIFY(!c_->loadingDialog()->isVisible());
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageView(win_.get()));

        // The book in hand is still being read: Start waits for it.
        QVERIFY(c_->adding());
        QVERIFY(!parts::btnConv(win_.get())->isEnabled());
        c_->convert();
        QVERIFY(!c_->converting());
        QVERIFY(c_->workers().isEmpty());

        gate.release();
        QTRY_VERIFY(!c_->adding());
        QVERIFY(parts::btnConv(win_.get())->isEnabled());
        QCOMPARE(c_->records().size(), 3);
        // The thread read no further than the books in hand.
        QVERIFY2(gate.reads < paths.size(), qPrintable(QString::number(gate.reads)));

        UIConvert::readBook = qt_reader_;
        c_->convert();
        QVERIFY(c_->converting());
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
        QCOMPARE(c_->records().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(item(i)->status, ItemData::STATUS_OK);
        QCOMPARE(entries(out_), QStringList({"read0.pdf", "read1.pdf", "read2.pdf"}));
    }

    // The window goes while a batch is still being read (its dialog closed
    // with books in hand): the controller is destroyed at once, and the
    // adding thread, let go afterwards, ends without handing anything to it.
    // A hand-over to the controller that has gone is a use after free,
    // which the address sanitizer reports.
    void windowGoesWhileBatchIsRead()
    {
        const QStringList paths{book("read0.epub"), book("held1.epub"), book("held2.epub")};
        static Gate gate;
        const auto opens = use_gate(gate);
        UIConvert::readBook = gated_reader;
        static std::atomic_bool ended;
        ended = false;
        UIConvert::addingThreadEnded = [] { ended = true; };
        const auto unhook = qScopeGuard([] { UIConvert::addingThreadEnded = nullptr; });

        QTimer poll;
        const QDeadlineTimer deadline(30000);
        connect(&poll, &QTimer::timeout, this, [&] {
            if ((c_->records().size() == 1 || deadline.hasExpired()) && c_->loadingDialog()->isVisible())
                c_->loadingDialog()->close();
        });
        poll.start(5);
        c_->addFiles(paths);
        poll.stop();
        QCOMPARE(c_->records().size(), 1);
        QVERIFY(c_->adding());

        QPointer<UIConvert> controller = c_;
        win_.reset();
        c_ = nullptr;
        QVERIFY(controller.isNull());
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        // Whatever the thread posted is delivered now: to no one.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Books offered while the loading dialog is up (a drop, books opened
    // with the program) are read as the next batch, without repeats.
    void booksOfferedDuringBatchComeNext()
    {
        static Gate gate;
        const auto opens = use_gate(gate);
        UIConvert::readBook = gated_reader;
        const QString a = book("a.epub");
        const QString held = book("held-b.epub");
        const QString c = book("c.epub");
        bool offered = false;
        QTimer::singleShot(0, this, [&] {
            offered = c_->loadingDialog()->isVisible();
            c_->addFiles({held, a, c});
            gate.release();
        });
        c_->addFiles({a, held});
        QVERIFY(offered);
        QStringList listed;
        for (const ItemDataPtr &record : std::as_const(c_->records()))
            listed << record->filepath;
        QCOMPARE(listed, QStringList({a, held, c}));
        QTRY_VERIFY(!c_->adding());
    }

    // ------------------------------------------------------------------ run

    void emptyListDoesNothing()
    {
        const QString sheet = parts::btnConv(win_.get())->styleSheet();
        c_->convert();
        QCOMPARE(parts::btnConv(win_.get())->styleSheet(), sheet);
        QVERIFY(parts::btnConv(win_.get())->isEnabled());
        QVERIFY(c_->workers().isEmpty());
    }

    void runConvertsInListOrder()
    {
        const QString moon = book("moon.epub");
        const QString sun = book("sun.epub");
        const QString broken = book("broken.epub");
        picture_book(moon, QStringLiteral("Moon?"));
        picture_book(sun, QStringLiteral("Sun"));
        write_file(broken, "not a zip");
        c_->addFiles({moon, broken, sun});

        const auto restore = use_converter(recording_convert);
        g_titles.clear();
        LogCapture log;
        c_->convert();
        QVERIFY(c_->converting());
        QVERIFY(!parts::btnConv(win_.get())->isEnabled());
        QVERIFY(!parts::btnOpen(win_.get())->isEnabled());
        QVERIFY(!parts::btnBrowse(win_.get())->isEnabled());
        // No book can join the list during the run.
        QVERIFY(!parts::btnAdd(win_.get())->isEnabled());
        QVERIFY(!parts::stackMain(win_.get())->acceptDrops());
        QCOMPARE(c_->workers().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
        QVERIFY(parts::btnAdd(win_.get())->isEnabled());
        QVERIFY(parts::stackMain(win_.get())->acceptDrops());

        QCOMPARE(g_titles, QStringList({"Moon?", "broken", "Sun"}));
        QCOMPARE(item(0)->status, ItemData::STATUS_OK);
        QCOMPARE(item(0)->dstpath, out("Moon.pdf"));
        QCOMPARE(item(1)->status, ItemData::STATUS_FAILED);
        QCOMPARE(item(1)->dstpath, out("broken.pdf"));
        QCOMPARE(item(2)->status, ItemData::STATUS_OK);
        QCOMPARE(item(2)->dstpath, out("Sun.pdf"));
        // The failed book keeps the reason that the log gives.
        QVERIFY(!item(1)->error.isEmpty());
        QCOMPARE(log.errors(QStringLiteral("Failed to extract epub to pdf: ")),
                 QStringList{QStringLiteral("Failed to extract epub to pdf: ") + item(1)->error});
        // It names the book.
        QVERIFY2(item(1)->error.startsWith(shown_path(item(1)->filepath) + QStringLiteral(": ")), qPrintable(item(1)->error));
        QVERIFY(item(0)->error.isEmpty());
        QVERIFY(item(2)->error.isEmpty());
        QVERIFY(parts::btnConv(win_.get())->isEnabled());
        QVERIFY(parts::btnOpen(win_.get())->isEnabled());
        QVERIFY(parts::btnBrowse(win_.get())->isEnabled());
        QVERIFY(c_->workers().isEmpty());
        QCOMPARE(entries(out_), QStringList({"Moon.pdf", "Sun.pdf"}));

        // A second run writes a second PDF of each; the failed book tries
        // the same free name again.
        runAll();
        QCOMPARE(item(0)->dstpath, out("Moon(1).pdf"));
        QCOMPARE(item(1)->dstpath, out("broken.pdf"));
        QCOMPARE(item(1)->status, ItemData::STATUS_FAILED);
        QCOMPARE(item(2)->dstpath, out("Sun(1).pdf"));
        QCOMPARE(entries(out_), QStringList({"Moon(1).pdf", "Moon.pdf", "Sun(1).pdf", "Sun.pdf"}));
        QCOMPARE(entries(g_tmp), QStringList());
        QVERIFY(c_->workers().isEmpty());
    }

    // The tip of a failed row: every lead-in the product words itself goes
    // through the translation; what follows it (a library's words) stays
    // as it is; the member comes first, the book is the row.
    void failureTipsAreTranslated_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("tip");
        using epub2pdf::FailureKind;
        QTest::newRow("picture") << int(FailureKind::DamagedPicture) << "OEBPS/p2.png"
                                 << "PNG chunk IDAT fails its checksum"
                                 << "<Convert failed>\nOEBPS/p2.png: <Cannot decode the picture>: PNG chunk IDAT fails "
                                    "its checksum";
        QTest::newRow("encrypted") << int(FailureKind::Encrypted) << "OEBPS/a.jpg" << QString()
                                   << "<Convert failed>\nOEBPS/a.jpg: <The book is encrypted (DRM) and cannot be "
                                      "converted>";
        QTest::newRow("no pages") << int(FailureKind::NoPages) << QString() << QString()
                                  << "<Convert failed>\n<No PDF was written: the book has no pictures or PDF page "
                                     "files to make pages from>";
        QTest::newRow("disk full") << int(FailureKind::DiskFull) << QString() << "/out/Moon.pdf"
                                   << "<Convert failed>\n<The disk is full>: /out/Moon.pdf";
        for (int k = int(FailureKind::NoPages); k <= int(FailureKind::Cancelled); ++k) {
            const QString lead = epub2pdf::failure_lead_in(FailureKind(k));
            QTest::addRow("lead-in %d", k) << k << "m" << "d" << "<Convert failed>\nm: <" + lead + ">: d";
        }
    }

    void failureTipsAreTranslated()
    {
        QFETCH(int, kind);
        QFETCH(QString, member);
        QFETCH(QString, detail);
        QFETCH(QString, tip);
        ItemData item;
        item.status = ItemData::STATUS_FAILED;
        item.failure = epub2pdf::Failure{QStringLiteral("/books/Moon.epub"), member, epub2pdf::FailureKind(kind), detail};
        item.error = epub2pdf::failure_text(item.failure);
        MarkTranslator marks;
        QCoreApplication::installTranslator(&marks);
        const QString shown = row_failure_text(item);
        QCoreApplication::removeTranslator(&marks);
        QCOMPARE(shown, tip);
    }

    // The configured folder missing at start (a disk not plugged in): the
    // run converts into the default folder, never makes the missing one,
    // and the setting stays; Open shows the folder the books went to.
    void missingFolderAtStartConvertsIntoTheDefault()
    {
        const QString missing = QDir(out_).filePath(QStringLiteral("unplugged/Books"));
        QVERIFY(QDir(out_).removeRecursively());
        conf->set(QStringLiteral("outputpath"), missing);
        win_ = std::make_unique<UIMain>();
        c_ = win_->uiConvert;
        QDir(apps->outputpath).removeRecursively();
        QVERIFY(QDir().mkpath(apps->outputpath));
        const QString moon = book("moon.epub");
        picture_book(moon, QStringLiteral("Moon"));
        c_->addFiles({moon});
        runAll();
        QCOMPARE(item(0)->status, ItemData::STATUS_OK);
        QCOMPARE(item(0)->dstpath, QDir(apps->outputpath).filePath(QStringLiteral("Moon.pdf")));
        QVERIFY(QFileInfo::exists(item(0)->dstpath));
        QVERIFY(!QFileInfo::exists(out_));
        QCOMPARE(conf_text(QStringLiteral("outputpath")), missing);
        open_url = [](const QUrl &url) {
            g_opened = url;
            return true;
        };
        QTest::mouseClick(parts::btnOpen(win_.get()), Qt::LeftButton);
        QTRY_COMPARE(g_opened, QUrl::fromLocalFile(apps->outputpath));
        QDir(apps->outputpath).removeRecursively();
    }

    // In the Japanese window the tip has no English lead-in: only the
    // member's name and a library's words stay as they are.
    void failureTipInJapanese()
    {
        QTranslator japanese;
        QVERIFY(japanese.load(QStringLiteral(VM_BINARY_DIR "/translator/language_ja.qm")));
        QCoreApplication::installTranslator(&japanese);
        ItemData item;
        item.status = ItemData::STATUS_FAILED;
        item.failure = epub2pdf::Failure{QStringLiteral("/books/Locked.epub"), QStringLiteral("OEBPS/a.jpg"),
                                         epub2pdf::FailureKind::Encrypted, QString()};
        const QString encrypted = row_failure_text(item);
        item.failure = epub2pdf::Failure{QStringLiteral("/books/Moon.epub"), QStringLiteral("OEBPS/p2.png"),
                                         epub2pdf::FailureKind::DamagedPicture,
                                         QStringLiteral("PNG chunk IDAT fails its checksum")};
        const QString picture = row_failure_text(item);
        QCoreApplication::removeTranslator(&japanese);
        QCOMPARE(encrypted, QString::fromUtf8("変換に失敗しました\nOEBPS/a.jpg: この本は暗号化 (DRM) されているため変換できません"));
        QCOMPARE(picture, QString::fromUtf8("変換に失敗しました\nOEBPS/p2.png: 画像を読み取れません: PNG chunk IDAT fails its checksum"));
    }

    // A book with nothing to make pages from: the engine writes nothing
    // and reports no failure; the row and the log still say why.
    void bookWithoutPagesSaysWhy()
    {
        const QString essays = book("essays.epub");
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/content.opf", makeOpf({"c1.xhtml"}, QStringLiteral("Essays")));
        b.add("OEBPS/c1.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Prose.</p></body></html>");
        QVERIFY(b.write(essays));
        c_->addFiles({essays});
        LogCapture log;
        runAll();
        QCOMPARE(item(0)->status, ItemData::STATUS_FAILED);
        const QString why = QStringLiteral(
            "No PDF was written: the book has no pictures or PDF page files to make pages from");
        QCOMPARE(item(0)->error, shown_path(essays) + QStringLiteral(": ") + why);
        QCOMPARE(log.errors(),
                 QStringList{QStringLiteral("Failed to extract epub to pdf: ") + shown_path(essays) + QStringLiteral(": ") + why});
        // The row's tip: the reason, under the lead-in.
        QCOMPARE(row_failure_text(*item(0)), QStringLiteral("Convert failed\n") + why);
        QCOMPARE(entries(out_), QStringList());
    }

    void sameTitleTwice()
    {
        const QString a = book("star-a.epub");
        const QString b = book("star-b.epub");
        picture_book(a, QStringLiteral("Star"));
        picture_book(b, QStringLiteral("Star"));
        // The stem of this unreadable book is its title: it fails first and
        // leaves the plain name to the next.
        const QString failing = book("Star.epub");
        write_file(failing, "not a zip");
        c_->addFiles({failing, a, b});
        runAll();
        QCOMPARE(item(0)->status, ItemData::STATUS_FAILED);
        QCOMPARE(item(0)->dstpath, out("Star.pdf"));
        QCOMPARE(item(1)->dstpath, out("Star.pdf"));
        QCOMPARE(item(2)->dstpath, out("Star(1).pdf"));
        QCOMPARE(item(1)->status, ItemData::STATUS_OK);
        QCOMPARE(item(2)->status, ItemData::STATUS_OK);
    }

    // Start with an output folder that has gone: it is made again; when it
    // cannot be, a warning names it and the reason, and no run starts.
    void outputFolderAtStart_data()
    {
        QTest::addColumn<QString>("folder");  // under the home folder, where "a-file" is a file
        QTest::addColumn<QString>("reason");  // "%1": the place in the way; empty: the run goes
        QTest::addColumn<QString>("inWay");
        QTest::newRow("deleted") << "out/deleted/again" << QString() << QString();
        QTest::newRow("under a file") << "a-file/out" << "%1 is a file, not a folder." << "a-file";
        QTest::newRow("in a read-only folder") << "locked/out" << "There is no permission to write in %1."
                                               << "locked";
        QTest::newRow("not set") << "" << "No output folder is set." << QString();
    }

    void outputFolderAtStart()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QFETCH(QString, inWay);
        const QDir home(home_.path());
        write_file(home.filePath(QStringLiteral("a-file")), "x");
        const QString locked = home.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        if (!make_read_only(locked) && inWay == QLatin1String("locked"))
            QSKIP(NO_READ_ONLY_FOLDER);
        const QString a = book("folder.epub");
        picture_book(a, QStringLiteral("Folder"));
        c_->addFiles({a});
        const QString target = folder.isEmpty() ? QString() : home.filePath(folder);
        conf->set(QStringLiteral("outputpath"), target);

        LogCapture log;
        if (inWay == QLatin1String("locked")) {
            // The folder's permissions hold for root too. A failing Start
            // starts no worker, which would take the changed user along.
            QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                   QFileDevice::ExeOther);
            const PermissionsCount permissions;
            const AccessAsUser user;
            c_->convert();
        } else {
            c_->convert();
        }
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (reason.isEmpty()) {
            QVERIFY(c_->converting());
            QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
            QCOMPARE(item(0)->status, ItemData::STATUS_OK);
            QCOMPARE(item(0)->dstpath, QDir(target).filePath(QStringLiteral("Folder.pdf")));
            QVERIFY(g_warnings.isEmpty());
            return;
        }
        const QString why = reason.arg(QDir::toNativeSeparators(home.filePath(inWay)));
        QVERIFY(!c_->converting());
        QVERIFY(c_->workers().isEmpty());
        QCOMPARE(item(0)->status, ItemData::STATUS_NORMAL);
        QVERIFY(parts::btnConv(win_.get())->isEnabled());
        QVERIFY(parts::btnAdd(win_.get())->isEnabled());
        QCOMPARE(g_warnings, QStringList{QStringLiteral("The output folder cannot be made:\n%1\n%2")
                                             .arg(QDir::toNativeSeparators(target), why)});
        QCOMPARE(log.errors(), QStringList{QStringLiteral("Failed to make the output folder ") + target +
                                           QStringLiteral(": ") + why});
        QVERIFY(!QFileInfo::exists(target));
    }

    // A book deleted after it was listed fails with its reason in the log;
    // the run goes on with the next one.
    void deletedBookFailsWithItsReason()
    {
        const QString gone = book("gone.epub");
        const QString next = book("next.epub");
        picture_book(gone, QStringLiteral("Gone"));
        picture_book(next, QStringLiteral("Next"));
        c_->addFiles({gone, next});
        QVERIFY(QFile::remove(gone));
        LogCapture log;
        runAll();
        QCOMPARE(item(0)->status, ItemData::STATUS_FAILED);
        QCOMPARE(log.errors(), QStringList({"Failed to extract epub to pdf: " + shown_path(gone) + ": No such file"}));
        QCOMPARE(item(1)->status, ItemData::STATUS_OK);
        QCOMPARE(QDir(out_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"Next.pdf"}));
    }

    // Stopping the workers in the middle of a large book (the window
    // closes): the book is cancelled without leaving files behind. The
    // conversion is held in its middle until the stop comes, and the stop
    // waits for the worker's end.
    void cleanThreadsCancelsTheBookInHand()
    {
        const QString large = book("large.epub");
        if (!QFile::exists(large))
            QVERIFY(writeLargeBook(large, 40));
        c_->addFiles({large});
        // The product's own converter, with a long stop wait.
        const auto restore = use_converter(ThreadWork::convertBook, 60000);
        g_engine_held = false;
        const auto previous = epub2pdf::engine::set_cancel_point_hook(hold_in_the_middle);
        const auto unhook = qScopeGuard([previous] { epub2pdf::engine::set_cancel_point_hook(previous); });
        c_->convert();
        QTRY_VERIFY_WITH_TIMEOUT(g_engine_held, 60000);
        QVERIFY(c_->converting());
        QPointer<ThreadWork> worker = c_->workers().value(0);
        c_->clean_threads();
        QVERIFY(c_->workers().isEmpty());
        QVERIFY(worker.isNull());
        QCOMPARE(entries(out_), QStringList());
        QCOMPARE(entries(g_tmp), QStringList());
    }

    // A worker whose book does not end within the stop's wait is abandoned:
    // the stop returns, the window can go, and the worker deletes itself
    // when its book ends, handing nothing over.
    void stopAbandonsAWorkerThatOverstays()
    {
        const auto restore = use_converter(held_convert);
        auto record = std::make_shared<ItemData>();
        record->filepath = book("slow.epub");
        record->title = QStringLiteral("Slow");
        c_->model()->appendItem(record);
        c_->convert();
        QTRY_VERIFY_WITH_TIMEOUT(g_entered, 30000);
        QPointer<ThreadWork> worker = c_->workers().value(0);
        QVERIFY(worker);
        std::atomic_bool handed{false};
        QObject watch;
        connect(worker, &ThreadWork::signalWork, &watch, [&handed](ItemDataPtr, int, QString) { handed = true; },
                Qt::DirectConnection);

        c_->clean_threads();
        QVERIFY(c_->workers().isEmpty());
        QVERIFY2(worker && worker->isRunning(), "the stop waited for a book that does not end");

        win_.reset();
        c_ = nullptr;
        g_release = true;
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
        QVERIFY(!handed);
        QCOMPARE(record->status, ItemData::STATUS_NORMAL);
        QCOMPARE(record->dstpath, QString());
    }

    // A stop that lands just after a book finished, before its outcome was
    // handed over: the outcome is dropped, and nothing arrives after the
    // stop.
    void stopJustAfterABookFinished()
    {
        const auto restore = use_converter(held_convert, 60000);
        g_until_stop = true;
        auto record = std::make_shared<ItemData>();
        record->filepath = book("done.epub");
        record->title = QStringLiteral("Done");
        c_->model()->appendItem(record);
        c_->convert();
        QTRY_VERIFY_WITH_TIMEOUT(g_entered, 30000);
        QPointer<ThreadWork> worker = c_->workers().value(0);
        std::atomic_bool handed{false};
        QObject watch;
        connect(worker, &ThreadWork::signalWork, &watch, [&handed](ItemDataPtr, int, QString) { handed = true; },
                Qt::DirectConnection);

        c_->clean_threads();
        QVERIFY(worker.isNull());
        // Whatever the worker posted before it ended is delivered now.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!handed);
        QCOMPARE(record->status, ItemData::STATUS_NORMAL);
        QCOMPARE(record->dstpath, QString());
    }

    // ------------------------------------------------------ row menu, icons

    void menuOpensOnlyWhenIdleWithCurrentRow()
    {
        const QString a = book("menu.epub");
        picture_book(a, QStringLiteral("Menu"));
        c_->addFiles({a});
        // No current row, or a run: no menu (one that showed is closed).
        {
            PopupAnswer<QMenu> none([](QMenu *) {});
            c_->slotViewWorkMenu(QPoint());
            makeCurrent(0);
            item(0)->converting = true;
            c_->slotViewWorkMenu(QPoint());
            item(0)->converting = false;
            QVERIFY(!none.answered());
        }

        QStringList texts;
        QString sheet;
        onMenu([&](QMenu *menu) {
            for (QAction *action : menu->actions())
                texts.append(action->text());
            sheet = menu->styleSheet();
            QCOMPARE(menu->actions().first()->parent(), parts::viewWork(win_.get()));
        });
        QVERIFY(openRowMenu());
        QCOMPARE(texts, QStringList({"Browse the converted book", "Remove the book", "Remove all books"}));
        QVERIFY(sheet.contains("QMenu::item:selected{background:#2A6BC8;color:#FFFFFF;}"));

        // The texts go through the translation functions.
        MarkTranslator marks;
        QCoreApplication::installTranslator(&marks);
        texts.clear();
        onMenu([&](QMenu *menu) {
            for (QAction *action : menu->actions())
                texts.append(action->text());
        });
        QVERIFY(openRowMenu());
        QCoreApplication::removeTranslator(&marks);
        QCOMPARE(texts, QStringList({"<Browse the converted book>", "<Remove the book>", "<Remove all books>"}));
    }

    void browseConvertedBook()
    {
        const QString a = book("browse.epub");
        const QString b = book("browse-broken.epub");
        picture_book(a, QStringLiteral("Browse"));
        write_file(b, "not a zip");
        c_->addFiles({a, b});
        makeCurrent(0);

        // Not converted yet: the output folder opens.
        onMenu([](QMenu *menu) { menu->actions().at(0)->trigger(); });
        QVERIFY(openRowMenu());
        QCOMPARE(catcher_.urls, QList<QUrl>({QUrl::fromLocalFile(out_)}));

        runAll();
        const QString pdf = item(0)->dstpath;
        // The output folder changes; the converted book is revealed where
        // it is (without a file manager on the bus, its folder opens).
        const QString elsewhere = QDir(home_.path()).filePath("elsewhere");
        conf->set(QStringLiteral("outputpath"), elsewhere);
        catcher_.urls.clear();
        onMenu([](QMenu *menu) { menu->actions().at(0)->trigger(); });
        QVERIFY(openRowMenu());
        QTRY_COMPARE(catcher_.urls, revealed_as(pdf));

        // The status icon of the converted book reveals it; that of the
        // failed one does nothing.
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
        catcher_.urls.clear();
        // (Had the first click opened something, it would come before the
        // second's, and the list would never be the one expected.)
        QTest::mouseClick(parts::viewWork(win_.get())->viewport(), Qt::LeftButton, {}, iconPoint(1, true));
        QVERIFY(catcher_.urls.isEmpty());
        QTest::mouseClick(parts::viewWork(win_.get())->viewport(), Qt::LeftButton, {}, iconPoint(0, true));
        QTRY_COMPARE(catcher_.urls, revealed_as(pdf));

        // During a run the status icon does nothing; the same click after
        // the run reveals the book, once.
        catcher_.urls.clear();
        item(1)->converting = true;
        c_->slotStatus(0);
        QVERIFY(catcher_.urls.isEmpty());
        item(1)->converting = false;
        c_->slotStatus(0);
        QTRY_COMPARE(catcher_.urls, revealed_as(pdf));
    }

    // Open, a converted book's status icon and "Browse the converted book"
    // with nothing to show the folder: a warning names it.
    void noProgramShowsFolder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("converted");
        QTest::newRow("Open") << "open" << false;
        QTest::newRow("status icon") << "icon" << true;
        QTest::newRow("Browse the converted book") << "browse" << true;
        QTest::newRow("Browse, book not converted") << "browse" << false;
    }

    void noProgramShowsFolder()
    {
        QFETCH(QString, command);
        QFETCH(bool, converted);
        const QString a = book("shown.epub");
        picture_book(a, QStringLiteral("Shown"));
        c_->addFiles({a});
        if (converted)
            runAll();
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
        UrlCatcher::refuse();
        if (command == QLatin1String("open")) {
            QTest::mouseClick(parts::btnOpen(win_.get()), Qt::LeftButton);
        } else if (command == QLatin1String("icon")) {
            QTest::mouseClick(parts::viewWork(win_.get())->viewport(), Qt::LeftButton, {}, iconPoint(0, true));
        } else {
            makeCurrent(0);
            onMenu([](QMenu *menu) { menu->actions().at(0)->trigger(); });
            QVERIFY(openRowMenu());
        }
        QTRY_COMPARE(g_warnings, QStringList{QStringLiteral("No program could show the folder:\n%1")
                                                 .arg(QDir::toNativeSeparators(out_))});
    }

    void removalKeepsFiles()
    {
        QAbstractItemModelTester tester(c_->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList paths;
        for (const char *name : {"r1", "r2", "r3", "r4"}) {
            paths.append(book(QLatin1String(name) + QStringLiteral(".epub")));
            picture_book(paths.last(), QLatin1String(name), QString(), QSize(60, 90));
        }
        c_->addFiles(paths);
        runAll();
        const QStringList pdfs = entries(out_);
        const QStringList thumbs = entries(apps->coverpath);
        QCOMPARE(pdfs.size(), 4);

        // "Remove the book" on the current row; the list page stays.
        makeCurrent(1);
        onMenu([](QMenu *menu) { menu->actions().at(1)->trigger(); });
        QVERIFY(openRowMenu());
        QCOMPARE(c_->records().size(), 3);
        QCOMPARE(item(1)->filepath, paths.at(2));
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageView(win_.get()));

        // The remove icon, while idle; ignored during a run.
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
        QTest::mouseClick(parts::viewWork(win_.get())->viewport(), Qt::LeftButton, {}, iconPoint(0, false));
        QCOMPARE(c_->records().size(), 2);
        QCOMPARE(item(0)->filepath, paths.at(2));
        item(1)->converting = true;
        c_->slotTrash(0);
        QCOMPARE(c_->records().size(), 2);
        item(1)->converting = false;

        // "Remove all books" shows the drop page.
        makeCurrent(0);
        onMenu([](QMenu *menu) { menu->actions().at(2)->trigger(); });
        QVERIFY(openRowMenu());
        QVERIFY(c_->records().isEmpty());
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageHome(win_.get()));
        QVERIFY(!c_->current_item());

        QCOMPARE(entries(out_), pdfs);
        QCOMPARE(entries(apps->coverpath), thumbs);

        // Added again: a new record with the same thumbnail.
        c_->addFiles({paths.first()});
        QCOMPARE(item(0)->status, ItemData::STATUS_NORMAL);
        QCOMPARE(item(0)->cover, QDir(apps->coverpath).filePath(get_md5_text(paths.first()) + ".jpg"));
    }

    void removeOnlyRowShowsDropPage()
    {
        const QString a = book("only.epub");
        picture_book(a, QStringLiteral("Only"));
        c_->addFiles({a});
        makeCurrent(0);
        onMenu([](QMenu *menu) { menu->actions().at(1)->trigger(); });
        QVERIFY(openRowMenu());
        QVERIFY(c_->records().isEmpty());
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageHome(win_.get()));

        c_->addFiles({a});
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
        QTest::mouseClick(parts::viewWork(win_.get())->viewport(), Qt::LeftButton, {}, iconPoint(0, false));
        QVERIFY(c_->records().isEmpty());
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageHome(win_.get()));
    }

    // ---------------------------------------------------------------- cover

    void rewrittenCoverIsDrawnAnew()
    {
        const QString cover = QDir(home_.path()).filePath(QStringLiteral("cover-test.png"));
        QImage red(50, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(cover));
        auto record = std::make_shared<ItemData>();
        record->title = QStringLiteral("Cover");
        record->cover = cover;
        c_->model()->appendItem(record);
        c_->set_current_page();
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));

        auto centre = [this] {
            const QImage shot = parts::viewWork(win_.get())->viewport()->grab().toImage();
            const QRect r = parts::viewWork(win_.get())->visualRect(c_->model()->index(0, 0));
            return shot.pixelColor(r.x() + 50, r.y() + 55);
        };
        QTRY_COMPARE(centre(), QColor(Qt::red));
        QImage blue = red;
        blue.fill(Qt::blue);
        QVERIFY(blue.save(cover));
        // Written anew within the same second as before.
        QFile f(cover);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QFileInfo(cover).lastModified().addMSecs(5), QFileDevice::FileModificationTime));
        f.close();
        parts::viewWork(win_.get())->viewport()->update();
        QTRY_COMPARE(centre(), QColor(Qt::blue));
    }

private:
    static QString get_md5_text(const QString &text)
    {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    }
};

int main(int argc, char *argv[])
{
    // No file manager on the session bus: revealing opens the folder through
    // the default handler, which the test catches.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellumark-test-bus");
    QApplication app(argc, argv);
    TestUiRun test;
    // A temporary area of the engine's own, to see that it is left empty.
    QTemporaryDir tmp;
    g_tmp = tmp.path();
    set_temp_area(g_tmp);
    return QTest::qExec(&test, argc, argv);
}

#include "test_ui_run.moc"

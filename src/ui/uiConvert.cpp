#include "uiConvert.h"

#include "delegate.h"
#include "dialogs.h"
#include "row_texts.h"
#include "common/common_main.h"
#include "run_activity.h"
#include "uiLoading.h"
#include "uimodule.h"
#include "tooltip.h"
#include "uistyle.h"

#include "ui_uiMain.h"

#include "books/convert_book.h"
#include "books/desktop_notice.h"
#include "books/naming.h"
#include "books/output_folder.h"
#include "common/common.h"
#include "common/file_paths.h"
#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"
#include "books/reveal.h"
#include "engine/epub2pdf.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QMovie>
#include <QSet>
#include <QSize>
#include <QToolTip>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------

ModelWork::ModelWork(QObject *parent, ItemDatas &itemDatas)
    : QAbstractListModel(parent)
    , itemDatas(itemDatas)
{
}

int ModelWork::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(itemDatas.size());
}

QVariant ModelWork::data(const QModelIndex &index, int role) const
{
    if (role == Qt::SizeHintRole)
        return QSize(50, 110);
    // No display text: the painter draws the row, and the base painter
    // would draw that text over it.
    if ((role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) && index.isValid()
        && index.row() < itemDatas.size()) {
        const ItemData &item = *itemDatas.at(index.row());
        return role == Qt::AccessibleTextRole ? row_accessible_name(item) : row_accessible_description(item);
    }
    return QVariant();
}

bool ModelWork::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row > itemDatas.size())
        return false;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        itemDatas.insert(row + i, std::make_shared<ItemData>());
    endInsertRows();
    return true;
}

bool ModelWork::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row + count > itemDatas.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    itemDatas.remove(row, count);
    endRemoveRows();
    return true;
}

void ModelWork::appendItem(const ItemDataPtr &item)
{
    const int row = int(itemDatas.size());
    beginInsertRows(QModelIndex(), row, row);
    itemDatas.append(item);
    endInsertRows();
}

void ModelWork::rowsChanged(int first, int last)
{
    if (first < 0 || last < first || last >= itemDatas.size())
        return;
    emit dataChanged(index(first), index(last), {Qt::AccessibleDescriptionRole});
}

// ---------------------------------------------------------------------------

void RunQueue::put(const ItemDataPtr &item)
{
    QMutexLocker lock(&mutex_);
    items_.enqueue(item);
    ready_.wakeOne();
}

ItemDataPtr RunQueue::take()
{
    QMutexLocker lock(&mutex_);
    while (items_.isEmpty() && !stopped_)
        ready_.wait(&mutex_);
    if (stopped_)
        return nullptr;
    return items_.dequeue();
}

void RunQueue::stop()
{
    QMutexLocker lock(&mutex_);
    stopped_ = true;
    ready_.wakeAll();
}

// ---------------------------------------------------------------------------

ThreadWork::BookConverter ThreadWork::convertBook = [](const QString &filepath, const QString &title,
                                                      const QString &folder, const epub2pdf::ConvertOptions &options) {
    return convert_book(filepath, title, folder, options);
};

ThreadWork::ThreadWork(std::shared_ptr<RunQueue> queue, UIConvert *parent)
    : QThread(parent)
    , queue_(std::move(queue))
{
}

void ThreadWork::stop()
{
    stop_ = true;
    queue_->stop();
}

QString ThreadWork::dst_filename(const QString &title, const QString &ext, const QString &bookpath)
{
    return ::dst_filename(title, ext, bookpath);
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

// ---------------------------------------------------------------------------

namespace {

const char *const STYLE_MENU =
    "QMenu{background-color:#FFFFFF;margin:2px;color:#333333;}"
    "QMenu::item{padding:2px 25px 2px 20px;height:25px;width:200px;}"
    "QMenu::item:selected{background:#2A6BC8;color:#FFFFFF;}";

// One book of a batch as a record: metadata and cover thumbnail from the
// engine; a book that cannot be read still gives a record with its stem.
ItemDataPtr read_meta(const QString &path, const QString &coverdir)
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
    if (is_image(thumb))
        item->cover = thumb;
    return item;
}

// The current row of the list with the keyboard in it has a dark frame.
const char *const STYLE_VIEW_WORK =
    "QListView{background-color:#FFFFFF;border:0;outline:0;}"
    "QListView::item{border-bottom:1px solid #EEEEEE;}"
    "QListView::item:selected:active,QListView::item:selected:!active{background-color:#d2e6fd;}"
    "QListView::item:focus{border:2px solid #1A1A1A;}";

}  // namespace

int UIConvert::stopWaitMs = 500;
UIConvert::BookReader UIConvert::readBook = read_meta;
UIConvert::AccessibilityUpdate UIConvert::accessibilityUpdate = QAccessible::updateAccessibility;
std::atomic<UIConvert::AddingThreadEnd> UIConvert::addingThreadEnded{nullptr};

UIConvert::UIConvert(QWidget *window, Ui_uiMain *ui)
    : QObject(window)
    , ui(ui)
    , viewWork(ui->viewWork)
    , stackMain(ui->stackMain)
    , pageHome(ui->pageHome)
    , pageView(ui->pageView)
    , window(window)
    , addLink(std::make_shared<AddLink>())
{
    qRegisterMetaType<ItemDataPtr>();
    qRegisterMetaType<epub2pdf::Failure>();
    addLink->owner = this;

    modelWork = new ModelWork(this, itemDatas);
    delegateWork = new DelegateWork(this, itemDatas, [this] { return converting(); });

    connect(delegateWork, &DelegateWork::signalCursor, this, &UIConvert::slotCursor);
    connect(delegateWork, &DelegateWork::signalStatus, this, &UIConvert::slotStatus);
    connect(delegateWork, &DelegateWork::signalTrash, this, &UIConvert::slotTrash);

    viewWork->setModel(modelWork);
    viewWork->setItemDelegate(delegateWork);
    viewWork->setStyleSheet(QString::fromLatin1(STYLE_VIEW_WORK));

    uiLoading = new UILoading(window);

    connect(this, &UIConvert::signalDisplayMeta, this, &UIConvert::slotDisplayMeta, Qt::QueuedConnection);
    connect(this, &UIConvert::signalAddingEnded, this, &UIConvert::slotAddingEnded, Qt::QueuedConnection);
    connect(viewWork, &QWidget::customContextMenuRequested, this, &UIConvert::slotViewWorkMenu);
    connect(viewWork, &ViewWork::signalMenuKey, this, &UIConvert::slotViewWorkMenuKey);
    connect(viewWork, &ViewWork::signalShowKey, this, &UIConvert::slotViewWorkShowKey);
    connect(viewWork, &ViewWork::signalRemoveKey, this, &UIConvert::slotActRm);
    connect(delegateWork->movie, &QMovie::frameChanged, this, &UIConvert::slotViewRepaint);
}

UIConvert::~UIConvert()
{
    {
        QMutexLocker lock(&addLink->mutex);
        addLink->owner = nullptr;
    }
    for (const auto &batch : std::as_const(addBatches))
        batch->stop = true;
    clean_threads();
}

ItemDataPtr UIConvert::current_item() const
{
    const int row = viewWork->selectionModel()->currentIndex().row();
    if (row < 0 || row >= itemDatas.size())
        return nullptr;
    return itemDatas.at(row);
}

void UIConvert::set_current_page(QWidget *page)
{
    if (!page)
        page = itemDatas.isEmpty() ? pageHome : pageView;
    stackMain->setCurrentWidget(page);
}

bool UIConvert::converting() const
{
    return std::any_of(itemDatas.cbegin(), itemDatas.cend(),
                       [](const ItemDataPtr &item) { return item->converting; });
}

bool UIConvert::adding() const
{
    return !addBatches.isEmpty();
}

void UIConvert::slotCursor(Qt::CursorShape shape)
{
    viewWork->setCursor(shape);
}

// Each frame of the loading animation repaints the rows while a book
// converts. With nothing converting the animation is paused, so an idle
// window does no work; the painter resumes it when it draws a converting row.
void UIConvert::slotViewRepaint()
{
    if (converting()) {
        viewWork->viewport()->update();
        return;
    }
    delegateWork->movie->setPaused(true);
}

// ---------------------------------------------------------------------------
// Adding books

void UIConvert::addFiles(const QStringList &paths)
{
    if (converting())
        return;
    // Called from the loading dialog's event loop (a drop, books opened
    // with the program): read after the batch in hand.
    if (shownBatch) {
        pendingPaths += paths;
        return;
    }
    QStringList next = paths;
    while (!next.isEmpty()) {
        const QStringList fresh = unlisted(next);
        next.clear();
        if (fresh.isEmpty())
            continue;
        if (!read_batch(fresh)) {
            // Stopped by the user: what was offered meanwhile goes too.
            pendingPaths.clear();
            break;
        }
        next.swap(pendingPaths);
    }
    if (!itemDatas.isEmpty())
        set_current_page(pageView);
}

QStringList UIConvert::unlisted(const QStringList &paths) const
{
    // A book already listed is skipped; where the file system ignores case,
    // "A.epub" and "a.epub" are one book.
    const bool folds = file_names_fold_case();
    QSet<QString> listed;
    for (const ItemDataPtr &item : std::as_const(itemDatas))
        listed.insert(listed_path_key(item->filepath, folds));
    QStringList fresh;
    for (const QString &path : paths) {
        if (!listed.contains(listed_path_key(path, folds)))
            fresh.append(path);
    }
    return fresh;
}

bool UIConvert::read_batch(const QStringList &paths)
{
    const quint64 id = ++lastBatch;
    const auto batch = std::make_shared<AddBatch>();
    addBatches.insert(id, batch);
    shownBatch = id;
    update_start_button();

    const std::shared_ptr<AddLink> link = addLink;
    const QString coverdir = apps->coverpath;
    // A plain thread: it does not keep the program alive, and after the
    // controller has gone it hands nothing over.
    std::thread([paths, coverdir, link, batch, id] {
        th_add_files(paths, coverdir, batch->stop, [&link, id](ItemDataPtr item, double progress) {
            QMutexLocker lock(&link->mutex);
            if (link->owner)
                emit link->owner->signalDisplayMeta(std::move(item), progress, id);
        });
        {
            QMutexLocker lock(&link->mutex);
            if (link->owner)
                emit link->owner->signalAddingEnded(id);
        }
        if (const AddingThreadEnd ended = addingThreadEnded.load())
            ended();
    }).detach();
    uiLoading->exec();

    // The dialog closes itself after the last book; closed before that (its
    // title bar), it stops the batch. Its thread ends after the book in hand.
    shownBatch = 0;
    if (!batch->listed)
        batch->stop = true;
    return batch->listed;
}

void UIConvert::update_start_button()
{
    if (!converting())
        uistyle::set_start_button(ui->btnConv, !adding());
}

void UIConvert::th_add_files(const QStringList &paths, const QString &coverdir, const std::atomic_bool &stop,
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
    shared.done.resize(size_t(n));
    const BookReader read = readBook;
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
    const int readers = std::min(n, std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back(reader);
    for (int i = 0; i < n && !stop; ++i) {
        ItemDataPtr item;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.ready.wait(lock, [&] { return shared.done[size_t(i)] != nullptr; });
            item = std::move(shared.done[size_t(i)]);
        }
        if (stop)
            break;
        const double progress = i + 1 == n ? 100.0 : (i + 1) * 100.0 / n;
        emit_meta(std::move(item), progress);
    }
    for (std::thread &t : threads)
        t.join();
}

void UIConvert::slotDisplayMeta(ItemDataPtr item, double progress, quint64 batch)
{
    // Books of a stopped batch, still on their way, are not added; nor is
    // anything during a run.
    if (batch != shownBatch || converting())
        return;
    modelWork->appendItem(item);
    if (progress >= 100) {
        if (const std::shared_ptr<AddBatch> done = addBatches.take(batch))
            done->listed = true;
        update_start_button();
    }
    uiLoading->setBarValue(item->filepath, progress);
    viewWork->scrollToBottom();
}

void UIConvert::slotAddingEnded(quint64 batch)
{
    if (addBatches.remove(batch))
        update_start_button();
}

// ---------------------------------------------------------------------------
// Conversion run

void UIConvert::convert()
{
    if (itemDatas.isEmpty() || adding() || converting())
        return;
    // A folder deleted since it was chosen is made again, as at start.
    const QString folder = output_folder();
    FolderProblem problem;
    if (!make_folder(folder, &problem)) {
        LOG_ERROR(QStringLiteral("Failed to make the output folder ") + folder + QStringLiteral(": ") +
                  problem.english());
        dialogs::warning(window, ::tr("The output folder cannot be made:\n%1\n%2")
                                     .arg(QDir::toNativeSeparators(folder), problem.translated()));
        return;
    }
    // Start, Add, "..." and Open turn off during the run; one of them with
    // the keyboard hands it to the list, whose rows tell how the run goes
    // (Qt would pass it on to the output path field).
    if (ui->btnConv->hasFocus() || ui->btnAdd->hasFocus() || ui->btnBrowse->hasFocus() || ui->btnOpen->hasFocus())
        viewWork->setFocus(Qt::OtherFocusReason);
    convert_ui_style(false);
    auto queue = std::make_shared<RunQueue>();
    for (const ItemDataPtr &item : std::as_const(itemDatas)) {
        item->converting = true;
        item->inHand = false;
        item->pagesDone = item->pagesTotal = 0;
        queue->put(item);
    }
    runBooks = int(itemDatas.size());
    runEnded = runConverted = runFailed = 0;
    show_run_status();
    viewWork->viewport()->update();
    announce_rows(0, int(itemDatas.size()) - 1);

    auto *worker = new ThreadWork(queue, this);
    ths_works.append(worker);
    connect(worker, &ThreadWork::signalWork, this, &UIConvert::slotWork, Qt::QueuedConnection);
    connect(worker, &ThreadWork::signalProgress, this, &UIConvert::slotProgress, Qt::QueuedConnection);
    worker->start();
    runActivity = std::make_unique<RunActivity>();
}

void UIConvert::slotWork(ItemDataPtr item, int status, QString dstpath, QString error, epub2pdf::Failure failure)
{
    item->status = status;
    item->dstpath = dstpath;
    item->error = error;
    item->failure = failure;
    item->converting = false;
    item->inHand = false;
    item->pagesDone = item->pagesTotal = 0;
    ++runEnded;
    if (status == ItemData::STATUS_OK)
        ++runConverted;
    else
        ++runFailed;
    viewWork->viewport()->update();
    const int row = int(itemDatas.indexOf(item));
    announce_rows(row, row);
    refresh_progress_tip(row);
    const bool running = converting();
    convert_ui_style(!running);
    if (running)
        return;
    clean_threads();
    show_run_status();
    // Told on the desktop when the user works elsewhere; a window of the
    // program that is active (a dialog included) shows it already.
    if (!QApplication::activeWindow()) {
        notify_desktop(run_notice_title(), run_notice_body(runConverted, runFailed));
#if defined(Q_OS_MACOS)
        // macOS shows no notice of this program (its notices need a
        // permission that it does not ask for): the Dock icon bounces
        // until the user comes back to the program.
        QApplication::alert(window, 0);
#endif
    }
}

void UIConvert::slotProgress(ItemDataPtr item, int done, int total)
{
    // A report still on its way after the book has ended is stale.
    if (!item->converting)
        return;
    const bool taken = !item->inHand;
    const int before = row_percent(*item);
    item->inHand = true;
    item->pagesDone = done;
    item->pagesTotal = total;
    if (taken)
        show_run_status();
    const int row = int(itemDatas.indexOf(item));
    if (row < 0)
        return;
    viewWork->update(modelWork->index(row, 0));
    refresh_progress_tip(row);
    // A screen reader hears the book taken, then every tenth of its pages.
    const int after = row_percent(*item);
    if (taken || (after >= 0 && (before < 0 || after / 10 != before / 10)))
        announce_rows(row, row);
}

void UIConvert::show_run_status()
{
    QString text;
    if (converting())
        text = ::tr("Converting book %1 of %2").arg(std::min(runEnded + 1, runBooks)).arg(runBooks);
    ui->labRunStatus->setText(text);
}

void UIConvert::refresh_progress_tip(int row)
{
    if (row < 0 || !QToolTip::isVisible())
        return;
    QWidget *viewport = viewWork->viewport();
    const QPoint global = QCursor::pos();
    const QModelIndex index = viewWork->indexAt(viewport->mapFromGlobal(global));
    if (index.row() != row)
        return;
    // A book that has ended has no progress to tell: its tip goes, and
    // the next rest of the pointer shows the finished row's own.
    const ItemData &item = *itemDatas.at(row);
    if (!item.converting)
        QToolTip::hideText();
    else
        QToolTip::showText(global, plain_tooltip(DelegateWork::progressTip(item)), viewport,
                           viewWork->visualRect(index));
}

void UIConvert::clean_threads()
{
    // With a book still converting (the window closes during a run) the
    // book is cancelled and its worker gets stopWaitMs to end; a worker
    // that takes longer is abandoned and deletes itself when it ends.
    const bool book_in_hand = converting();
    const QList<ThreadWork *> works = ths_works;
    ths_works.clear();
    for (ThreadWork *worker : works) {
        try {
            if (worker->isRunning()) {
                worker->stop();
                const bool ended = book_in_hand ? worker->wait(QDeadlineTimer(stopWaitMs)) : worker->wait();
                if (!ended) {
                    worker->setParent(nullptr);
                    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
                    continue;
                }
            }
            delete worker;
        } catch (const std::exception &e) {
            LOG_ERROR(QStringLiteral("Failed to terminate thread: ") + QString::fromUtf8(e.what()));
        }
    }
    runActivity.reset();
}

void UIConvert::convert_ui_style(bool enable)
{
    uistyle::set_start_button(ui->btnConv, enable);
    uistyle::set_open_buttons(ui->btnOpen, ui->btnBrowse, enable);
    // No book joins the list during a run.
    ui->btnAdd->setEnabled(enable);
    stackMain->setAcceptDrops(enable);
}

// ---------------------------------------------------------------------------
// Row actions

void UIConvert::slotStatus(int row)
{
    if (converting() || row < 0 || row >= itemDatas.size())
        return;
    const ItemDataPtr item = itemDatas.at(row);
    if (item->status == ItemData::STATUS_OK)
        explorer_files({item->dstpath}, folder_unshown_box(window));
}

void UIConvert::slotTrash(int row)
{
    if (converting() || row < 0 || row >= itemDatas.size())
        return;
    const bool had_focus = list_has_keyboard();
    modelWork->removeRows(row, 1);
    if (itemDatas.isEmpty()) {
        stackMain->setCurrentWidget(pageHome);
        keep_keyboard_in_list(had_focus, row);
    }
}

void UIConvert::announce_rows(int first, int last)
{
    modelWork->rowsChanged(first, last);
    if (first < 0)
        return;
    // A screen reader hears the new outcome of a row, the one it is on
    // included.
    for (int row = first; row <= last && row < itemDatas.size(); ++row) {
        QAccessibleEvent event(viewWork, QAccessible::DescriptionChanged);
        event.setChild(row);
        accessibilityUpdate(&event);
    }
}

void UIConvert::slotViewWorkMenu(const QPoint &)
{
    row_menu(QCursor::pos(), false);
}

void UIConvert::slotViewWorkMenuKey()
{
    const QModelIndex current = viewWork->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    viewWork->scrollTo(current);
    // Just below the title of the row.
    const QRect title = DelegateWork::titleRect(viewWork->visualRect(current));
    row_menu(viewWork->viewport()->mapToGlobal(title.bottomLeft()), true);
}

void UIConvert::slotViewWorkShowKey()
{
    slotStatus(viewWork->selectionModel()->currentIndex().row());
}

void UIConvert::row_menu(const QPoint &global, bool keyboard)
{
    if (converting() || !current_item())
        return;
    QMenu menu;
    menu.setStyleSheet(QString::fromLatin1(STYLE_MENU));
    auto *dst = new QAction(::tr("Browse the converted book"), viewWork);
    auto *rm = new QAction(::tr("Remove the book"), viewWork);
    auto *rm_all = new QAction(::tr("Remove all books"), viewWork);
    connect(dst, &QAction::triggered, this, &UIConvert::slotActDst);
    connect(rm, &QAction::triggered, this, &UIConvert::slotActRm);
    connect(rm_all, &QAction::triggered, this, &UIConvert::slotActRmAll);
    menu.addAction(dst);
    menu.addAction(rm);
    menu.addAction(rm_all);
    if (keyboard)
        menu.setActiveAction(dst);
    menu.exec(global);
    // Built anew at every right click: the actions go with the menu.
    delete dst;
    delete rm;
    delete rm_all;
}

void UIConvert::slotActDst()
{
    const ItemDataPtr item = current_item();
    if (item && !item->dstpath.isEmpty())
        explorer_files({item->dstpath}, folder_unshown_box(window));
    else
        show_output_folder(folder_unshown_box(window));
}

void UIConvert::slotActRm()
{
    const ItemDataPtr item = current_item();
    if (converting() || !item)
        return;
    const bool had_focus = list_has_keyboard();
    const int row = int(itemDatas.indexOf(item));
    if (row >= 0)
        modelWork->removeRows(row, 1);
    set_current_page();
    keep_keyboard_in_list(had_focus, row);
}

void UIConvert::slotActRmAll()
{
    if (converting())
        return;
    const bool had_focus = list_has_keyboard();
    if (!itemDatas.isEmpty())
        modelWork->removeRows(0, int(itemDatas.size()));
    set_current_page();
    keep_keyboard_in_list(had_focus, 0);
}

bool UIConvert::list_has_keyboard() const
{
    // The window's focus widget: while a row menu is up, the menu has the
    // keyboard, and the list has it back when the menu closes.
    return viewWork->window()->focusWidget() == viewWork;
}

void UIConvert::keep_keyboard_in_list(bool had_focus, int row)
{
    if (!had_focus)
        return;
    if (itemDatas.isEmpty()) {
        // The list page has gone; Start would do nothing.
        ui->btnAdd->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QModelIndex next = modelWork->index(std::clamp(row, 0, int(itemDatas.size()) - 1));
    viewWork->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
}

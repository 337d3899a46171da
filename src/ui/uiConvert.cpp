#include "uiConvert.h"

#include "adding_thread.h"
#include "delegate.h"
#include "dialogs.h"
#include "model_work.h"
#include "row_layout.h"
#include "row_progress.h"
#include "row_texts.h"
#include "run_activity.h"
#include "run_queue.h"
#include "stack_main.h"
#include "thread_work.h"
#include "tooltip.h"
#include "uiLoading.h"
#include "uistyle.h"
#include "view_work.h"

#include "books/desktop_notice.h"
#include "books/output_folder.h"
#include "books/reveal.h"
#include "common/output_folder.h"
#include "common/file_paths.h"
#include "common/log.h"
#include "common/product.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QMovie>
#include <QSet>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <thread>

int UIConvert::stopWaitMs = 500;
UIConvert::BookReader UIConvert::readBook = read_book_record;
UIConvert::AccessibilityUpdate UIConvert::accessibilityUpdate = QAccessible::updateAccessibility;
std::atomic<UIConvert::AddingThreadEnd> UIConvert::addingThreadEnded{nullptr};

UIConvert::UIConvert(QWidget *window, ViewWork *viewWork, StackMain *stackMain, QWidget *pageHome,
                     QWidget *pageView)
    : QObject(window)
    , window(window)
    , viewWork(viewWork)
    , stackMain(stackMain)
    , pageHome(pageHome)
    , pageView(pageView)
    , addLink(std::make_shared<AddLink>())
{
    qRegisterMetaType<ItemDataPtr>();
    qRegisterMetaType<epub2pdf::Failure>();
    addLink->owner = this;

    modelWork = new ModelWork(this, itemDatas);
    delegateWork = new DelegateWork(this);

    connect(delegateWork, &DelegateWork::signalCursor, this, &UIConvert::slotCursor);
    connect(delegateWork, &DelegateWork::signalStatus, this, &UIConvert::slotStatus);
    connect(delegateWork, &DelegateWork::signalTrash, this, &UIConvert::slotTrash);

    viewWork->setModel(modelWork);
    viewWork->setItemDelegate(delegateWork);
    viewWork->setStyleSheet(QString::fromLatin1(uistyle::list));

    uiLoading = new UILoading(window);

    connect(this, &UIConvert::signalDisplayMeta, this, &UIConvert::slotDisplayMeta, Qt::QueuedConnection);
    connect(this, &UIConvert::signalAddingEnded, this, &UIConvert::slotAddingEnded, Qt::QueuedConnection);
    connect(viewWork, &QWidget::customContextMenuRequested, this, &UIConvert::slotViewWorkMenu);
    connect(viewWork, &ViewWork::signalMenuKey, this, &UIConvert::slotViewWorkMenuKey);
    connect(viewWork, &ViewWork::signalShowKey, this, &UIConvert::slotViewWorkShowKey);
    connect(viewWork, &ViewWork::signalRemoveKey, this, &UIConvert::slotActRm);

    // The loading animation of converting rows: the painter draws the frame
    // it is handed (slotViewRepaint). It pauses at its first frame change
    // while nothing converts, and goes on when a run starts.
    busyMovie = new QMovie(QStringLiteral(":/images/loading.gif"), QByteArray(), this);
    busyMovie->setSpeed(50);
    busyMovie->setScaledSize(QSize(25, 25));
    connect(busyMovie, &QMovie::frameChanged, this, &UIConvert::slotViewRepaint);
    busyMovie->start();
    delegateWork->setBusyFrame(busyMovie->currentPixmap());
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
// window does no work; a run sets it going again (convert).
void UIConvert::slotViewRepaint()
{
    delegateWork->setBusyFrame(busyMovie->currentPixmap());
    if (converting()) {
        viewWork->viewport()->update();
        return;
    }
    busyMovie->setPaused(true);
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
    const BookReader read = readBook;
    // A plain thread: it does not keep the program alive, and after the
    // controller has gone it hands nothing over.
    std::thread([paths, coverdir, read, link, batch, id] {
        th_add_files(paths, coverdir, batch->stop, read, [&link, id](ItemDataPtr item, double progress) {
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
    emit signalAddingChanged(adding());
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
    // Start, Add, "..." and Open turn off during the run (the window).
    emit signalRunStarted();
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
    // The converting rows show the animation from now on.
    if (busyMovie->state() == QMovie::NotRunning)
        busyMovie->start();
    else if (busyMovie->state() == QMovie::Paused)
        busyMovie->setPaused(false);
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
    if (converting())
        return;
    emit signalRunEnded();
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
    emit signalRunStatus(text);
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
        QToolTip::showText(global, plain_tooltip(row_layout::progressTip(RowProgress{item.inHand, item.pagesDone, item.pagesTotal})), viewport,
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
    const QRect title = row_layout::titleRect(viewWork->visualRect(current));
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
    menu.setStyleSheet(QString::fromLatin1(uistyle::row_menu));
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
        emit signalListEmptied();
        return;
    }
    const QModelIndex next = modelWork->index(std::clamp(row, 0, int(itemDatas.size()) - 1));
    viewWork->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
}

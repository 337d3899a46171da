// The list model and the controller of the book list: adding books, conversion
// runs and their worker threads, the row actions.
#pragma once

#include "book_record.h"
#include "books/convert_book.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

struct BookOutcome;
class DelegateWork;
class QAccessibleEvent;
class QWidget;
class RunActivity;
class StackMain;
class UILoading;
class Ui_uiMain;
class ViewWork;

// List model over the controller's records. It serves the rows' size and
// what assistive technology reads of a row (its accessible name and
// description, row_texts.h); the painter draws the rows from the records.
// Every change of the list goes
// through the model, which changes it between Qt's begin and end
// notifications, so a view never sees a row count that the list does not
// have.
class ModelWork : public QAbstractListModel {
    Q_OBJECT
public:
    ModelWork(QObject *parent, ItemDatas &itemDatas);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Inserts `count` new records (field defaults) at `row`.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Takes the records of rows row .. row + count - 1 out of the list.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Appends `item` as the new last row.
    void appendItem(const ItemDataPtr &item);
    // What rows first .. last say has changed (their outcome): the views
    // repaint them and assistive technology hears it.
    void rowsChanged(int first, int last);

private:
    ItemDatas &itemDatas;
};

// Queue of a conversion run: filled on the GUI thread before the worker
// starts, taken from by the worker. take() waits while the queue is empty
// and returns null once stop() has been called.
class RunQueue {
public:
    void put(const ItemDataPtr &item);
    ItemDataPtr take();
    void stop();

private:
    QMutex mutex_;
    QWaitCondition ready_;
    QQueue<ItemDataPtr> items_;
    bool stopped_ = false;
};

class UIConvert;

// Conversion worker: converts the records of its run queue one after
// another and hands each outcome back with signalWork. It reads only the
// record's filepath and title; the GUI thread writes the outcome.
class ThreadWork : public QThread {
    Q_OBJECT
public:
    ThreadWork(std::shared_ptr<RunQueue> queue, UIConvert *parent);

    // Stop request: a waiting worker wakes and ends, no further book starts,
    // and the book in hand is cancelled and abandoned (no signalWork for it).
    void stop();

    // The title's safe name followed by `ext`; a title without a safe name
    // uses the book file's stem (`bookpath`), else "book".
    static QString dst_filename(const QString &title, const QString &ext, const QString &bookpath = QString());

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

// Controller of the book list and of conversion runs. Owns the records, the
// model, the row painter and the loading dialog.
class UIConvert : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool converting READ converting)
public:
    // Built once by the main window `window`, after its layout `ui` exists.
    UIConvert(QWidget *window, Ui_uiMain *ui);
    // Stops the workers (see clean_threads); adding threads still reading
    // hand nothing over any more.
    ~UIConvert() override;

    // Record in the row of the selection model's current index, or null.
    ItemDataPtr current_item() const;
    // Shows `page`; without one, the list page when the list holds a record
    // and the drop page when it is empty.
    void set_current_page(QWidget *page = nullptr);
    // True while at least one record converts.
    bool converting() const;
    // True while a batch of books is being read: from addFiles until its
    // last book is listed or, when the user stopped it by closing the
    // loading dialog, until its adding thread has ended.
    bool adding() const;

    // Adds the books at `paths` that are not listed yet (listed_path_key:
    // exact text, or one file where names fold case), read on
    // a background thread while the loading dialog shows the progress.
    // Closing the dialog stops the batch: the books listed so far stay, the
    // rest are not added. Ignored while a run goes; offered while the dialog
    // is up, the books are read as the next batch.
    void addFiles(const QStringList &paths);
    // Reads one book of a batch into a record (metadata, cover thumbnail
    // into `coverdir`). Tests put a reader of their own here.
    using BookReader = ItemDataPtr (*)(const QString &path, const QString &coverdir);
    static BookReader readBook;
    // Body of an adding thread: reads each book with readBook and hands the
    // records over with `emit_meta` in the order of `paths`, with the
    // batch's progress. Once `stop` is set it reads no further book and
    // hands nothing more over.
    static void th_add_files(const QStringList &paths, const QString &coverdir, const std::atomic_bool &stop,
                             const std::function<void(ItemDataPtr, double)> &emit_meta);
    // Called on an adding thread as its last step, once it has nothing more
    // to hand over; null (the default) calls nothing. Tests learn from it
    // that the thread is done.
    using AddingThreadEnd = void (*)();
    static std::atomic<AddingThreadEnd> addingThreadEnded;

    // Hands an event to assistive technology: QAccessible::updateAccessibility,
    // which passes it on only while a screen reader listens. Tests put a
    // recorder of their own here.
    using AccessibilityUpdate = void (*)(QAccessibleEvent *event);
    static AccessibilityUpdate accessibilityUpdate;

    // Starts a run over every listed book; does nothing for an empty list or
    // while a batch is being read. A missing output folder is made again;
    // when it cannot be, a warning says why and no run starts.
    void convert();
    // Stops the workers. At the end of a run it waits for the worker; during
    // a run it cancels the book in hand and waits at most stopWaitMs.
    void clean_threads();
    // How long clean_threads waits for a worker whose book it cancels: half
    // a second. A test that needs the worker's end lengthens it.
    static int stopWaitMs;
    // Enabled or disabled looks of Start, Open and Browse; Add and drops
    // follow them.
    void convert_ui_style(bool enable);

    Ui_uiMain *ui;  // the main window's layout
    ItemDatas itemDatas;
    ViewWork *viewWork;
    StackMain *stackMain;
    QWidget *pageHome;
    QWidget *pageView;
    QList<ThreadWork *> ths_works;  // running conversion workers
    std::unique_ptr<RunActivity> runActivity;  // held while a run goes (App Nap on macOS)
    ModelWork *modelWork;
    DelegateWork *delegateWork;
    UILoading *uiLoading;

signals:
    // One book read by the adding thread of `batch`, and the batch's
    // progress in percent.
    void signalDisplayMeta(ItemDataPtr item, double progress, quint64 batch);
    // The adding thread of `batch` has ended.
    void signalAddingEnded(quint64 batch);

public slots:
    void slotCursor(Qt::CursorShape shape);
    void slotViewRepaint();
    // Status icon clicked: reveals a converted book's PDF.
    void slotStatus(int row);
    // Remove icon clicked: takes the book out of the list.
    void slotTrash(int row);
    // One book read: appended as the last row while its batch is the one
    // shown; the dialog shows the progress.
    void slotDisplayMeta(ItemDataPtr item, double progress, quint64 batch);
    void slotAddingEnded(quint64 batch);
    // One book converted: its outcome is stored; the last one ends the run
    // and, when no window of the program is active, a desktop notice tells
    // how many books were converted and how many failed.
    void slotWork(ItemDataPtr item, int status, QString dstpath, QString error,
                  epub2pdf::Failure failure = epub2pdf::Failure());
    // Progress of the book in hand: its row shows it, the window tells
    // which book of the run it is.
    void slotProgress(ItemDataPtr item, int done, int total);
    // Row menu at the cursor (a right click).
    void slotViewWorkMenu(const QPoint &pos);
    // Row menu at the current row (the Menu key, Shift+F10), its first
    // action highlighted.
    void slotViewWorkMenuKey();
    // Enter on the current row: a converted book's PDF is shown, as a click
    // on its status icon shows it.
    void slotViewWorkShowKey();
    void slotActDst();
    // Removes the current row (the row menu, Delete); the keyboard stays in
    // the list on the row that takes its place, or goes to Add when the
    // list is empty.
    void slotActRm();
    void slotActRmAll();

private:
    // Lets adding threads hand records over only while the controller lives.
    struct AddLink {
        QMutex mutex;
        UIConvert *owner = nullptr;
    };
    // One batch of books on its adding thread.
    struct AddBatch {
        std::atomic_bool stop{false};  // the thread reads and hands over no more
        bool listed = false;           // its last book is listed (GUI thread)
    };

    // Paths of `paths` that no record has, in their order.
    QStringList unlisted(const QStringList &paths) const;
    // Reads `paths` as one batch while the loading dialog runs; true when
    // the batch was listed to its end, false when the user stopped it.
    bool read_batch(const QStringList &paths);
    // Start is disabled while a batch is being read.
    void update_start_button();
    // The row menu at `global`; `keyboard`: its first action highlighted.
    void row_menu(const QPoint &global, bool keyboard);
    // True when the list has the keyboard, or gets it back when the window
    // is active again.
    bool list_has_keyboard() const;
    // After rows were removed while the list had the keyboard: `row` (or
    // the last row) becomes current and selected; with no row left, Add
    // takes the keyboard.
    void keep_keyboard_in_list(bool had_focus, int row);
    // Assistive technology is told that rows first .. last changed.
    void announce_rows(int first, int last);
    // Shows which book of the run is converting; empty between runs.
    void show_run_status();
    // A tooltip on screen over `row` shows its progress anew, or goes when
    // its book has ended.
    void refresh_progress_tip(int row);

    QWidget *window;
    std::shared_ptr<AddLink> addLink;
    QHash<quint64, std::shared_ptr<AddBatch>> addBatches;  // batches being read
    quint64 lastBatch = 0;
    quint64 shownBatch = 0;    // the batch whose books are listed (its dialog is up)
    QStringList pendingPaths;  // offered while the dialog was up
    // The run going or last run: its books, and how many of them have
    // ended, were converted, failed.
    int runBooks = 0;
    int runEnded = 0;
    int runConverted = 0;
    int runFailed = 0;
};

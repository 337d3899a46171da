// The controller of the book list: adding books, conversion runs and the
// row actions.
#pragma once

#include "book_record.h"
#include "engine/failure.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DelegateWork;
class ModelWork;
class QAccessibleEvent;
class QMovie;
class QWidget;
class RunActivity;
class StackMain;
class ThreadWork;
class UILoading;
class ViewWork;

// Owns the records, the model, the row painter, its loading animation, the
// loading dialog and the conversion workers. It drives the list's widgets
// that it is given; what the rest of the window should show of a run or a
// batch it tells by signals (the window alone touches its own controls).
class UIConvert : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool converting READ converting)
public:
    // Built once by the main window `window`, with the window's list view,
    // its page stack and the stack's drop and list pages.
    UIConvert(QWidget *window, ViewWork *viewWork, StackMain *stackMain, QWidget *pageHome, QWidget *pageView);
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
    // into `coverdir`): read_book_record (adding_thread.h), unless a test
    // puts a reader of its own here.
    using BookReader = ItemDataPtr (*)(const QString &path, const QString &coverdir);
    static BookReader readBook;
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

    // The records, row r in the list's row r.
    const ItemDatas &records() const { return itemDatas; }
    // The list's model and row painter.
    ModelWork *model() const { return modelWork; }
    DelegateWork *painter() const { return delegateWork; }
    // The conversion workers that have not been cleaned up yet (one while a
    // run goes).
    QList<ThreadWork *> workers() const { return ths_works; }
    // The loading dialog of batches being read.
    UILoading *loadingDialog() const { return uiLoading; }
    // The loading animation that converting rows show: running while a run
    // goes, paused at its next frame once none converts.
    QMovie *busyAnimation() const { return busyMovie; }

signals:
    // One book read by the adding thread of `batch`, and the batch's
    // progress in percent.
    void signalDisplayMeta(ItemDataPtr item, double progress, quint64 batch);
    // The adding thread of `batch` has ended.
    void signalAddingEnded(quint64 batch);

    // A run has started: Start, Add, "..." and Open go off, and no drop is
    // taken, until signalRunEnded.
    void signalRunStarted();
    void signalRunEnded();
    // A batch of books began or ended being read (adding()); Start is off
    // while one is read.
    void signalAddingChanged(bool adding);
    // Which book of the run is converting ("Converting book 2 of 5"); empty
    // between runs.
    void signalRunStatus(const QString &text);
    // The last row went while the list had the keyboard: the window gives
    // it to Add.
    void signalListEmptied();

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
    // Tells the window whether a batch is being read (Start is off then).
    void update_start_button();
    // The row menu at `global`; `keyboard`: its first action highlighted.
    void row_menu(const QPoint &global, bool keyboard);
    // True when the list has the keyboard, or gets it back when the window
    // is active again.
    bool list_has_keyboard() const;
    // After rows were removed while the list had the keyboard: `row` (or
    // the last row) becomes current and selected; with no row left, the
    // window gives Add the keyboard (signalListEmptied).
    void keep_keyboard_in_list(bool had_focus, int row);
    // Assistive technology is told that rows first .. last changed.
    void announce_rows(int first, int last);
    // Tells the window which book of the run is converting; empty between
    // runs (signalRunStatus).
    void show_run_status();
    // A tooltip on screen over `row` shows its progress anew, or goes when
    // its book has ended.
    void refresh_progress_tip(int row);

    QWidget *window;
    ItemDatas itemDatas;
    ViewWork *viewWork;
    StackMain *stackMain;
    QWidget *pageHome;
    QWidget *pageView;
    QList<ThreadWork *> ths_works;  // running conversion workers
    std::unique_ptr<RunActivity> runActivity;  // held while a run goes (App Nap on macOS)
    ModelWork *modelWork;
    DelegateWork *delegateWork;
    QMovie *busyMovie;  // loading animation of converting rows
    UILoading *uiLoading;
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

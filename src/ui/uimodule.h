// Widget classes that the main window's layout uses.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>

class QAbstractButton;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QMimeData;

// Enter and Return press `button` as Space does: Qt presses a push button on
// Enter only inside a dialog, and a tool button never.
void click_on_enter(QAbstractButton *button);

// The links of `label` are in the Tab order and Enter follows them. Tab
// into the label lands on its first link (Shift+Tab on its last), not on
// the label before it, which would show no mark.
void links_by_keyboard(QLabel *label);

// Tool button of the bottom bar (the Start button); adds nothing to
// QToolButton.
class ButtonPopMenu : public QToolButton {
    Q_OBJECT
public:
    explicit ButtonPopMenu(QWidget *parent = nullptr);
};

// Page stack of the main window: the drop page and the list page. It is the
// window's drop target for books.
class StackMain : public QStackedWidget {
    Q_OBJECT
public:
    explicit StackMain(QWidget *parent = nullptr);

    // The drag's acceptable paths, in its order: absolute, normalised paths
    // of existing regular files whose lower-cased extension is one of the
    // product's input extensions.
    static QStringList drag_files(const QMimeData *mime);
    // One path as drag_files takes it: its absolute, normalised form when it
    // is an existing regular file with an input extension, else empty text.
    static QString accepted_file(const QString &local);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

signals:
    // Paths of the books dropped on the window.
    void signalDrop(const QStringList &paths);
};

// List of book rows; the rows are painted by DelegateWork. It is in the Tab
// order: the arrows, Home, End and the page keys move the current row and
// select it; the keys that work on the current row are handed to the
// controller as signals.
class ViewWork : public QListView {
    Q_OBJECT
public:
    explicit ViewWork(QWidget *parent = nullptr);

    // What a key does to the current row, on macOS (`mac`) or elsewhere.
    // macOS keyboards have no Menu key: there Control+Return opens the row
    // menu, as Control+click does (Qt names the Control key Meta there).
    enum class RowKey { None, Remove, Show, Menu };
    static RowKey row_key(int key, Qt::KeyboardModifiers mods, bool mac);

signals:
    // Delete (on macOS also Backspace, the key labelled "delete").
    void signalRemoveKey();
    // Enter or Return.
    void signalShowKey();
    // The Menu key or Shift+F10 (on macOS also Control+Return), once for
    // each press: the platform may send both the key and a keyboard
    // context-menu event for it.
    void signalMenuKey();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Coming in by the keyboard, the current row (the first one when there
    // is none) is selected, so that the row the keys work on is the one
    // that shows as selected.
    void focusInEvent(QFocusEvent *event) override;
    // Tab leaving the list leaves no row current: none reports the
    // keyboard; the row comes back with it.
    void focusOutEvent(QFocusEvent *event) override;

private:
    void request_menu();
    bool menuRequested_ = false;
    QPersistentModelIndex left_;  // the current row when Tab left the list
};

#pragma once

#include <QListView>
#include <QPersistentModelIndex>

class QFocusEvent;
class QKeyEvent;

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

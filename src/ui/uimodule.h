// Widget classes that the main window's layout uses.
#pragma once

#include <QListView>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>

class QMimeData;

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

// List of book rows; the rows are painted by DelegateWork.
class ViewWork : public QListView {
    Q_OBJECT
public:
    explicit ViewWork(QWidget *parent = nullptr);
};

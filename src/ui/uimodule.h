// Widget classes that the main window's layout uses.
#pragma once

#include <QListView>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>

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

#pragma once

#include <QStackedWidget>
#include <QStringList>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// Page stack of the main window: the drop page and the list page. It is the
// window's drop target for books.
class StackMain : public QStackedWidget {
    Q_OBJECT
public:
    explicit StackMain(QWidget *parent = nullptr);

    // The drag's acceptable paths (accepted_file, books/book_files.h), in
    // its order.
    static QStringList drag_files(const QMimeData *mime);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

signals:
    // Paths of the books dropped on the window.
    void signalDrop(const QStringList &paths);
};

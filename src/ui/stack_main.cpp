/*
 * Filters what is dragged over the window down to acceptable book paths. Enter, move and drop each
 * run the same filter on the event's own data, so nothing is remembered between them, and one
 * acceptable path is enough to take the drag.
 */
#include "stack_main.h"

#include "books/book_files.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

StackMain::StackMain(QWidget *parent)
    : QStackedWidget(parent)
{
}

QStringList StackMain::drag_files(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        // A URL that is not a local file gives an empty path here.
        const QString path = accepted_file(url.toLocalFile());
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void StackMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (drag_files(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->accept();
}

void StackMain::dragMoveEvent(QDragMoveEvent *event)
{
    if (drag_files(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Must follow acceptProposedAction, which sets the drop action to the proposed one.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void StackMain::dropEvent(QDropEvent *event)
{
    const QStringList paths = drag_files(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    emit signalDrop(paths);
}

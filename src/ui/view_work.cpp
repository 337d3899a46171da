#include "view_work.h"

#include "uistyle.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>

ViewWork::ViewWork(QWidget *parent)
    : QListView(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setStyleSheet(QString::fromLatin1(STYLE_SCROLLBAR));
    // Hit areas of the row painter see moves without a pressed button.
    setMouseTracking(true);
    // A right click asks the controller for the row menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

bool ViewWork::event(QEvent *event)
{
    // The keyboard's context-menu request (the Menu key on X11, the Menu
    // key and Shift+F10 on Windows) opens the menu at the current row; a
    // right click goes on to customContextMenuRequested.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        request_menu();
        event->accept();
        return true;
    }
    return QListView::event(event);
}

ViewWork::RowKey ViewWork::row_key(int key, Qt::KeyboardModifiers mods, bool mac)
{
    mods &= ~Qt::KeypadModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (mods == Qt::NoModifier && (key == Qt::Key_Delete || (mac && key == Qt::Key_Backspace)))
        return RowKey::Remove;
    if (mods == Qt::NoModifier && enter)
        return RowKey::Show;
    if ((key == Qt::Key_Menu && mods == Qt::NoModifier) || (key == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
        (mac && enter && mods == Qt::MetaModifier))
        return RowKey::Menu;
    return RowKey::None;
}

void ViewWork::keyPressEvent(QKeyEvent *event)
{
#ifdef Q_OS_MACOS
    const bool mac = true;
#else
    const bool mac = false;
#endif
    const bool has_row = currentIndex().isValid();
    switch (row_key(event->key(), event->modifiers(), mac)) {
    case RowKey::Remove:
        if (has_row)
            emit signalRemoveKey();
        event->accept();
        return;
    case RowKey::Show:
        if (has_row)
            emit signalShowKey();
        event->accept();
        return;
    case RowKey::Menu:
        request_menu();
        event->accept();
        return;
    case RowKey::None:
        break;
    }
    QListView::keyPressEvent(event);
}

void ViewWork::request_menu()
{
    // The key and the platform's context-menu event for it arrive together;
    // the menu opens once, after both.
    if (menuRequested_)
        return;
    menuRequested_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            menuRequested_ = false;
            if (currentIndex().isValid())
                emit signalMenuKey();
        },
        Qt::QueuedConnection);
}

void ViewWork::focusInEvent(QFocusEvent *event)
{
    // The row that had the keyboard when Tab took it away has it again
    // (before Qt's own handling, which would make the first row current).
    if (selectionModel() && !currentIndex().isValid() && left_.isValid())
        selectionModel()->setCurrentIndex(left_, QItemSelectionModel::NoUpdate);
    left_ = QPersistentModelIndex();
    QListView::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason || !selectionModel() || !model())
        return;
    // Without a current row (none yet, or its row was removed) the first
    // one becomes current.
    QModelIndex current = currentIndex();
    if (!current.isValid() && model()->rowCount(rootIndex()) > 0)
        current = model()->index(0, 0, rootIndex());
    if (current.isValid() && (current != currentIndex() || !selectionModel()->isSelected(current)))
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    // The row with the keyboard is in sight, also when the list was
    // scrolled away from it (Start hands the keyboard to a long list).
    if (current.isValid())
        scrollTo(current);
}

void ViewWork::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    // Assistive technology takes the current row for the one with the
    // keyboard, whether the list has it or not: once Tab has moved on, no
    // row is current (its selection stays) until the keyboard comes back.
    const Qt::FocusReason reason = event->reason();
    if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || !selectionModel() ||
        !currentIndex().isValid())
        return;
    left_ = QPersistentModelIndex(currentIndex());
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

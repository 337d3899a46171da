#include "uimodule.h"

#include "common/product.h"
#include "uistyle.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

namespace {

// The button is both parent and watched object, so the filter is deleted with it and needs no
// other owner.
class EnterClick : public QObject {
public:
    explicit EnterClick(QAbstractButton *button)
        : QObject(button)
        , button_(button)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, so that flag is masked out; Ctrl+Enter
        // and other combinations pass through unhandled.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A held key clicks once: its repeats are swallowed by the return below without another
        // click.
        if (!key->isAutoRepeat() && button_->isEnabled())
            button_->click();
        return true;
    }

private:
    QAbstractButton *button_;
};

class LinkFocus : public QObject {
public:
    explicit LinkFocus(QLabel *label)
        : QObject(label)
        , label_(label)
    {
        label->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != label_ || event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus gained by mouse, window activation or code is left alone; the synthetic key is
        // only for arrivals by Tab or Shift+Tab.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        // The label's own Tab handling moves to its next (or previous) link.
        const int key = reason == Qt::TabFocusReason ? Qt::Key_Tab : Qt::Key_Backtab;
        QPointer<QLabel> label = label_;
        // Queued so that the label has finished taking focus before it gets the key. By then focus
        // may have moved on, hence the checks inside; selected text may be a link already reached,
        // which another Tab would leave.
        QMetaObject::invokeMethod(
            label_,
            [label, key] {
                if (!label || !label->hasFocus() || label->hasSelectedText())
                    return;
                QKeyEvent tab(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(label, &tab);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QLabel *label_;
};

}  // namespace

void click_on_enter(QAbstractButton *button)
{
    new EnterClick(button);
}

void links_by_keyboard(QLabel *label)
{
    // Repeated calls stop here, so a label whose text is set again does not collect a second
    // filter.
    if (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard)
        return;
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    new LinkFocus(label);
}

ButtonPopMenu::ButtonPopMenu(QWidget *parent)
    : QToolButton(parent)
{
}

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
        // A URL that is not a local file, such as a web link, gives empty text here and is
        // skipped, while the other URLs of the drag still count.
        const QString path = accepted_file(url.toLocalFile());
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QString StackMain::accepted_file(const QString &local)
{
    if (local.isEmpty())
        return QString();
    // Made absolute against the current folder, with "." and ".." resolved, so "x/../a.epub" ends
    // in "a.epub" directly under that folder.
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(local).absoluteFilePath()));
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    // The extension is the name from its last dot on; a name whose dots
    // all stand at its beginning has none.
    const QString name = info.fileName();
    // For "a.b.epub" the last dot is at 3, a character before it is not a dot, and the extension
    // is ".epub". For ".epub" the dot is at 0, the loop never runs and the file is refused;
    // "..epub" fails too, as only a dot precedes the last one.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    bool has_ext = false;
    for (int i = 0; i < dot && !has_ext; ++i)
        has_ext = name.at(i) != QLatin1Char('.');
    if (dot < 0 || !has_ext)
        return QString();
    if (apps && apps->input_exts.contains(name.mid(dot).toLower()))
        return path;
    return QString();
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
    // Must follow acceptProposedAction, which sets the drop action to the proposed one; in the
    // other order a proposed move would replace the copy.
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
            // Cleared before the signal, so that a press made while a receiver is still showing
            // its menu can queue a new request. The row is checked only now, since it may have
            // been removed after the key was pressed.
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

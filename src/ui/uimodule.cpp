#include "uimodule.h"

#include "common/product.h"
#include "uistyle.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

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
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(local).absoluteFilePath()));
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    // The extension is the name from its last dot on; a name whose dots
    // all stand at its beginning has none.
    const QString name = info.fileName();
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
    setFocusPolicy(Qt::NoFocus);
}

#include "uimodule.h"

#include "common/product.h"

#include <QScrollBar>

ButtonPopMenu::ButtonPopMenu(QWidget *parent)
    : QToolButton(parent)
{
}

StackMain::StackMain(QWidget *parent)
    : QStackedWidget(parent)
{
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

#include "uiConvert.h"

#include "delegate.h"
#include "uiLoading.h"
#include "uiMain.h"
#include "uimodule.h"

#include <QMovie>
#include <QSize>

#include <algorithm>

QString ItemData::status_icon() const
{
    switch (status) {
    case STATUS_OK:
        return QStringLiteral(":/images/ok.png");
    case STATUS_FAILED:
        return QStringLiteral(":/images/failed.png");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------

ModelWork::ModelWork(QObject *parent, ItemDatas &itemDatas)
    : QAbstractListModel(parent)
    , itemDatas(itemDatas)
{
}

int ModelWork::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(itemDatas.size());
}

QVariant ModelWork::data(const QModelIndex &, int role) const
{
    if (role == Qt::SizeHintRole)
        return QSize(50, 110);
    return QVariant();
}

bool ModelWork::insertRows(int row, int count, const QModelIndex &parent)
{
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool ModelWork::removeRows(int row, int count, const QModelIndex &parent)
{
    beginRemoveRows(parent, row, row + count - 1);
    endRemoveRows();
    return true;
}

// ---------------------------------------------------------------------------

namespace {

const char *const STYLE_VIEW_WORK =
    "QListView{background-color:#FFFFFF;border:0;outline:0;}"
    "QListView::item{border-bottom:1px solid #EEEEEE;}"
    "QListView::item:selected:active,QListView::item:selected:!active{background-color:#d2e6fd;}";

}  // namespace

UIConvert::UIConvert(UIMain *parent)
    : QObject(parent)
    , uiMain(parent)
    , viewWork(parent->viewWork)
    , stackMain(parent->stackMain)
    , pageHome(parent->pageHome)
    , pageView(parent->pageView)
{
    qRegisterMetaType<ItemDataPtr>();

    modelWork = new ModelWork(this, itemDatas);
    delegateWork = new DelegateWork(this, itemDatas);

    connect(delegateWork, &DelegateWork::signalCursor, this, &UIConvert::slotCursor);
    connect(delegateWork, &DelegateWork::signalStatus, this, &UIConvert::slotStatus);
    connect(delegateWork, &DelegateWork::signalTrash, this, &UIConvert::slotTrash);

    viewWork->setModel(modelWork);
    viewWork->setItemDelegate(delegateWork);
    viewWork->setStyleSheet(QString::fromLatin1(STYLE_VIEW_WORK));

    uiLoading = new UILoading(parent);

    connect(this, &UIConvert::signalDisplayMeta, this, &UIConvert::slotDisplayMeta, Qt::QueuedConnection);
    connect(viewWork, &QWidget::customContextMenuRequested, this, &UIConvert::slotViewWorkMenu);
    connect(delegateWork->movie, &QMovie::frameChanged, this, &UIConvert::slotViewRepaint);
}

ItemDataPtr UIConvert::current_item() const
{
    const int row = viewWork->selectionModel()->currentIndex().row();
    if (row < 0 || row >= itemDatas.size())
        return nullptr;
    return itemDatas.at(row);
}

void UIConvert::set_current_page(QWidget *page)
{
    if (!page)
        page = itemDatas.isEmpty() ? pageHome : pageView;
    stackMain->setCurrentWidget(page);
}

bool UIConvert::converting() const
{
    return std::any_of(itemDatas.cbegin(), itemDatas.cend(),
                       [](const ItemDataPtr &item) { return item->converting; });
}

void UIConvert::slotCursor(Qt::CursorShape shape)
{
    viewWork->setCursor(shape);
}

// Each frame of the loading animation repaints the rows while a book
// converts. With nothing converting the animation is paused, so an idle
// window does no work; the painter resumes it when it draws a converting row.
void UIConvert::slotViewRepaint()
{
    if (converting()) {
        viewWork->viewport()->update();
        return;
    }
    delegateWork->movie->setPaused(true);
}

void UIConvert::slotStatus(int)
{
}

void UIConvert::slotTrash(int)
{
}

void UIConvert::slotDisplayMeta(ItemDataPtr, double)
{
}

void UIConvert::slotViewWorkMenu(const QPoint &)
{
}

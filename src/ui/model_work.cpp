/*
 * Serves a list of shared book records to Qt's views, one row a record, with each role computed
 * from the record when asked. The list belongs to the caller and is held by reference, so it must
 * outlive the model. Changes to its length have to go through the methods here, which wrap them in
 * the begin and end calls that keep views in step.
 */
#include "model_work.h"

#include "row_texts.h"

#include <QSize>

#include <algorithm>

ModelWork::ModelWork(QObject *parent, ItemDatas &itemDatas)
    : QAbstractListModel(parent)
    , itemDatas(itemDatas)
{
}

int ModelWork::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(itemDatas.size());
}

QVariant ModelWork::data(const QModelIndex &index, int role) const
{
    // Answered before the index check, so the size does not depend on a record.
    if (role == Qt::SizeHintRole)
        return QSize(50, 110);
    if (!index.isValid() || index.row() < 0 || index.row() >= itemDatas.size())
        return QVariant();
    const ItemData &item = *itemDatas.at(index.row());
    switch (role) {
    case Qt::AccessibleTextRole:
        return row_accessible_name(item);
    case Qt::AccessibleDescriptionRole:
        return row_accessible_description(item);
    case TitleRole:
        return item.title;
    case AuthorRole:
        return item.author;
    case CoverRole:
        return item.cover;
    case FilePathRole:
        return item.filepath;
    case StatusRole:
        return item.status;
    case StatusIconRole:
        return item.status_icon();
    case FailureTextRole:
        // An error text left in a record of another status is not served.
        return item.status == ItemData::STATUS_FAILED ? row_failure_text(item) : QString();
    case ConvertingRole:
        return item.converting;
    case ProgressRole:
        return QVariant::fromValue(RowProgress{item.inHand, item.pagesDone, item.pagesTotal});
    case RemovableRole:
        // One converting record makes every row unremovable, not just its own.
        return std::none_of(itemDatas.cbegin(), itemDatas.cend(),
                            [](const ItemDataPtr &record) { return record->converting; });
    default:
        return QVariant();
    }
}

bool ModelWork::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row > itemDatas.size())
        return false;
    // Qt takes the last row inclusively: 3 rows at row 2 are announced as 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        itemDatas.insert(row + i, std::make_shared<ItemData>());
    endInsertRows();
    return true;
}

bool ModelWork::removeRows(int row, int count, const QModelIndex &parent)
{
    // With 5 records, row 3 and count 2 pass; count 3 is refused and nothing changes.
    if (parent.isValid() || count < 1 || row < 0 || row + count > itemDatas.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    itemDatas.remove(row, count);
    endRemoveRows();
    return true;
}

void ModelWork::appendItem(const ItemDataPtr &item)
{
    const int row = int(itemDatas.size());
    beginInsertRows(QModelIndex(), row, row);
    // Stores the pointer itself, so the caller's record and the row's are one; it must not be
    // null, as data() dereferences it.
    itemDatas.append(item);
    endInsertRows();
}

void ModelWork::rowsChanged(int first, int last)
{
    // An empty or out-of-range span is ignored, such as 0 to -1 for an empty list.
    if (first < 0 || last < first || last >= itemDatas.size())
        return;
    emit dataChanged(index(first), index(last), {Qt::AccessibleDescriptionRole});
}

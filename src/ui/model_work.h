// The list model over the controller's book records: the one road from a
// record to the row's pixels, its tips and what assistive technology reads.
#pragma once

#include "book_record.h"
#include "row_progress.h"

#include <QAbstractListModel>

// Every change of the list goes through the model, which changes it between
// Qt's begin and end notifications, so a view never sees a row count that
// the list does not have. The model serves no display text and no
// decoration: the row painter (DelegateWork) draws the row from the roles
// below, and the base painter would draw those over it.
class ModelWork : public QAbstractListModel {
    Q_OBJECT
public:
    // What a row's record gives the painter, besides Qt's size hint and
    // accessible text and description roles.
    enum Role {
        TitleRole = Qt::UserRole + 1,  // QString
        AuthorRole,                    // QString
        CoverRole,                     // QString: the cover's image path
        FilePathRole,                  // QString: the book's file as added
        StatusRole,                    // int: ItemData::STATUS_*
        StatusIconRole,                // QString: the status image, empty for none
        FailureTextRole,               // QString: a failed book's row_failure_text, else empty
        ConvertingRole,                // bool: a run holds the book
        ProgressRole,                  // RowProgress: the book in hand's pages
        RemovableRole,                 // bool: no record of the list converts
    };

    // `itemDatas` is the controller's own list, which only the model changes.
    ModelWork(QObject *parent, ItemDatas &itemDatas);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Inserts `count` new records (field defaults) at `row`.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Takes the records of rows row .. row + count - 1 out of the list.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Appends `item` as the new last row.
    void appendItem(const ItemDataPtr &item);
    // What rows first .. last say has changed (their outcome): the views
    // repaint them and assistive technology hears it.
    void rowsChanged(int first, int last);

private:
    ItemDatas &itemDatas;
};

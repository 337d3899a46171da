// Painter of the book rows and their two hit areas (status and remove icon).
#pragma once

#include "uiConvert.h"

#include <QRect>
#include <QStyledItemDelegate>

class QMovie;

class DelegateWork : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `itemDatas` is the controller's own list; row r is painted from record r.
    DelegateWork(UIConvert *parent, ItemDatas &itemDatas);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Places inside a row's rectangle (viewport coordinates).
    static QRect coverRect(const QRect &row);
    static QRect titleRect(const QRect &row);
    static QRect authorIconRect(const QRect &row);
    static QRect authorRect(const QRect &row);
    static QRect statusRect(const QRect &row);
    static QRect removeRect(const QRect &row);

    ItemDatas &itemDatas;
    UIConvert *controller;
    QMovie *movie;  // loading animation of converting rows

signals:
    void signalCursor(Qt::CursorShape shape);
    void signalStatus(int row);
    void signalTrash(int row);
};

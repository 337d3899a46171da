// Painter of the book rows and their two hit areas (status and remove icon).
#pragma once

#include "book_record.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

class QMovie;

class DelegateWork : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `itemDatas` is the controller's own list; row r is painted from record r.
    // `converting` tells whether a conversion run goes (rows cannot be
    // removed then).
    DelegateWork(QObject *parent, ItemDatas &itemDatas, std::function<bool()> converting);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Mouse moves, presses and releases: the icons' tooltips at once, the
    // hand cursor over them, and their clicks.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The view's tooltip event, when the pointer rests: keeps an icon's
    // tooltip up, and shows the title's (the full title and the book's
    // file); on a converting row, its progress (progressTip).
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Tooltip of the icon of `item`'s row (drawn in `row`) at `pos`, empty
    // where there is none; `area` gets the icon's rectangle. A failed
    // book's tip gives the reason on its second line.
    QString iconTip(const ItemData &item, const QRect &row, const QPoint &pos, QRect *area) const;
    // Tooltip of the title: the full title, and the book's file below it.
    static QString titleTip(const ItemData &item);
    // Tooltip of a converting row: waiting its turn, being read, or the
    // page being written of how many.
    static QString progressTip(const ItemData &item);

    // Places inside a row's rectangle (viewport coordinates).
    static QRect coverRect(const QRect &row);
    static QRect titleRect(const QRect &row);
    static QRect authorIconRect(const QRect &row);
    static QRect authorRect(const QRect &row);
    static QRect statusRect(const QRect &row);
    // The percentage written of the book in hand, left of its ring.
    static QRect progressTextRect(const QRect &row);
    static QRect removeRect(const QRect &row);

    ItemDatas &itemDatas;
    std::function<bool()> converting;
    QMovie *movie;  // loading animation of converting rows

signals:
    void signalCursor(Qt::CursorShape shape);
    void signalStatus(int row);
    void signalTrash(int row);
};

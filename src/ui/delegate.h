// Painter of the book rows and their two hit areas (status and remove icon).
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Draws every row from what the model serves for it (ModelWork's roles),
// and turns mouse events over the row's icons into tooltips, cursor changes
// and click signals. It keeps no record and asks the controller nothing:
// the one thing it is handed is the loading animation's current frame,
// which the controller (the animation's owner) sets at every frame.
class DelegateWork : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DelegateWork(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Mouse moves, presses and releases: the icons' tooltips at once, the
    // hand cursor over them, and their clicks.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The view's tooltip event, when the pointer rests: keeps an icon's
    // tooltip up, and shows the title's (the full title and the book's
    // file); on a converting row, its progress.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The frame that the status place of a converting row shows until its
    // pages are known.
    void setBusyFrame(const QPixmap &frame);

signals:
    void signalCursor(Qt::CursorShape shape);
    void signalStatus(int row);
    void signalTrash(int row);

private:
    // Tooltip of the icon of the row of `index` (drawn in `row`) at `pos`,
    // empty where there is none; `area` gets the icon's rectangle.
    static QString iconTip(const QModelIndex &index, const QRect &row, const QPoint &pos, QRect *area);

    QPixmap busyFrame_;
};

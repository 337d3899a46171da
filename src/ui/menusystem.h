// The About button's menu.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QSize>

class QShowEvent;

// Where a menu of `size` wanted at `wanted` (its top-left corner) is put:
// moved just as far as it takes to lie inside `available`; a menu larger
// than `available` keeps its top-left corner inside it.
QPoint menu_position(const QPoint &wanted, const QSize &size, const QRect &available);

// A menu that drops from `button`: when shown, its top-left corner lies 10 px
// below the button's bottom edge, lined up with the button's left edge, and
// it is moved inside the screen's available area where that runs off it.
class MenuSystem : public QMenu {
    Q_OBJECT
public:
    MenuSystem(QWidget *button, QWidget *parent);

    QWidget *button;

protected:
    void showEvent(QShowEvent *event) override;
};

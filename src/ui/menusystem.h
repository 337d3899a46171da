// The About button's menu.
#pragma once

#include <QMenu>

class QShowEvent;

// A menu that drops from `button`: when shown, its top-left corner lies 10 px
// below the button's bottom edge, lined up with the button's left edge.
class MenuSystem : public QMenu {
    Q_OBJECT
public:
    MenuSystem(QWidget *button, QWidget *parent);

    QWidget *button;

protected:
    void showEvent(QShowEvent *event) override;
};

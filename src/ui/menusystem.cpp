#include "menusystem.h"

#include "uistyle.h"

#include <QShowEvent>

MenuSystem::MenuSystem(QWidget *button_, QWidget *parent)
    : QMenu(parent), button(button_)
{
    setStyleSheet(QString::fromLatin1(uistyle::menu));
}

void MenuSystem::showEvent(QShowEvent *event)
{
    QMenu::showEvent(event);
    move(button->mapToGlobal(QPoint(0, button->height() + 10)));
}

/*
 * Drops a menu below its button and, each time it is shown, shifts it to stay within the screen's
 * available area.
 */
#include "menusystem.h"

#include "uistyle.h"

#include <QScreen>
#include <QShowEvent>

#include <algorithm>

QPoint menu_position(const QPoint &wanted, const QSize &size, const QRect &available)
{
    // right() is the last column inside, hence the + 1: for columns 0 to 99 and a menu 30 wide, x
    // is at most 70. The outer max wins for an oversized menu.
    const int x = std::max(available.left(), std::min(wanted.x(), available.right() + 1 - size.width()));
    const int y = std::max(available.top(), std::min(wanted.y(), available.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

MenuSystem::MenuSystem(QWidget *button_, QWidget *parent)
    : QMenu(parent), button(button_)
{
    setStyleSheet(QString::fromLatin1(uistyle::menu));
}

void MenuSystem::showEvent(QShowEvent *event)
{
    QMenu::showEvent(event);
    const QPoint wanted = button->mapToGlobal(QPoint(0, button->height() + 10));
    const QScreen *screen = button->screen();
    move(screen ? menu_position(wanted, size(), screen->availableGeometry()) : wanted);
}

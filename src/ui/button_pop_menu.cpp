/*
 * Constructs a plain QToolButton, passing the parent on to it.
 */
#include "button_pop_menu.h"

ButtonPopMenu::ButtonPopMenu(QWidget *parent)
    : QToolButton(parent)
{
}

/*
 * Reads the text through Qt's property system, so buttons and labels need no code of their own.
 */
#include "widget_size.h"

#include <QFontMetrics>
#include <QVariant>
#include <QWidget>

QSize mcs_button(const QWidget *widget)
{
    const QFontMetrics fm(widget->font());
    const QString text = widget->property("text").toString();
    return QSize(fm.horizontalAdvance(text) + 50, fm.height() + 15);
}

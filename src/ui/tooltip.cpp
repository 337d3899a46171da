/*
 * Prepares text so that a tooltip shows it literally.
 */
#include "tooltip.h"

#include <QTextDocument>

QString plain_tooltip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QString html = text.toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the break tags into visible text.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>");
}

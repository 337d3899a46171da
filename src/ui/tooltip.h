// Tooltip texts of the window.
#pragma once

#include <QString>

// `text` as a tooltip shows it as it stands, line breaks kept, even when it
// looks like markup (a title "<b>Moon</b>", a folder named "<i>").
QString plain_tooltip(const QString &text);

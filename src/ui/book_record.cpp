/*
 * Turns a book's conversion status into an icon resource path.
 */
#include "book_record.h"

QString ItemData::status_icon() const
{
    // Unlisted values get a null string, as STATUS_NORMAL does.
    switch (status) {
    case STATUS_OK:
        return QStringLiteral(":/images/ok.png");
    case STATUS_FAILED:
        return QStringLiteral(":/images/failed.png");
    default:
        return QString();
    }
}

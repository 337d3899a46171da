/*
 * Puts a book record's title, author and conversion state into words for its row.
 */
#include "row_texts.h"

#include "common/product.h"

#include <QLatin1Char>

QString row_accessible_name(const ItemData &item)
{
    if (item.author.isEmpty())
        return item.title;
    return ::tr("%1, by %2").arg(item.title, item.author);
}

QString row_accessible_description(const ItemData &item)
{
    // Checked before the status, so that a result left from an earlier run is not told while a new
    // one goes.
    if (item.converting)
        return ::tr("Converting…");
    switch (item.status) {
    case ItemData::STATUS_OK:
        return ::tr("Converted");
    case ItemData::STATUS_FAILED:
        return row_failure_text(item);
    default:
        return QString();
    }
}

QString row_failure_text(const ItemData &item)
{
    const QString failed = ::tr("Convert failed");
    return item.error.isEmpty() ? failed : failed + QLatin1Char('\n') + item.error;
}

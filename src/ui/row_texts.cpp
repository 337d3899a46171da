/*
 * Turns a record's fields into spoken and tooltip text. The description looks at the running
 * conversion first and at the stored status only when no run holds the book, so an earlier outcome
 * is not read out during a new run.
 */
#include "row_texts.h"

#include "common/product.h"

#include <QLatin1Char>

#include <algorithm>

QString row_accessible_name(const ItemData &item)
{
    if (item.author.isEmpty())
        return item.title;
    // Both values go in with one arg call, so a "%2" inside a title stays as it is.
    return ::tr("%1, by %2").arg(item.title, item.author);
}

int row_percent(const ItemData &item)
{
    if (!item.converting || !item.inHand || item.pagesTotal <= 0)
        return -1;
    // Widened before multiplying so that large page counts cannot overflow int; the division
    // rounds down, so 3 of 8 pages give 37.
    return int(std::clamp<qint64>(qint64(item.pagesDone) * 100 / item.pagesTotal, 0, 100));
}

QString row_accessible_description(const ItemData &item)
{
    if (item.converting) {
        // A run holds the book: waiting its turn, or in hand.
        if (!item.inHand)
            return ::tr("Waiting to be converted");
        const int percent = row_percent(item);
        if (percent < 0)
            return ::tr("Converting…");
        return ::tr("Converting: %1%").arg(percent);
    }
    switch (item.status) {
    case ItemData::STATUS_OK:
        return ::tr("Converted");
    case ItemData::STATUS_FAILED:
        return row_failure_text(item);
    default:
        return QString();
    }
}

QString window_lead_in(epub2pdf::FailureKind kind)
{
    const char *source = epub2pdf::failure_lead_in_source(kind);
    return source ? ::tr(source) : QString();
}

QString row_failure_text(const ItemData &item)
{
    const QString failed = ::tr("Convert failed");
    // The row is the book: the tip names the member and the cause.
    QString why = item.error;
    // The structured failure takes precedence over item.error, which serves only when there is
    // none.
    if (!item.failure.isEmpty())
        why = epub2pdf::failure_text(item.failure, epub2pdf::FailureParts::WithoutBook, window_lead_in);
    return why.isEmpty() ? failed : failed + QLatin1Char('\n') + why;
}

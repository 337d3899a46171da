/*
 * Computes each part's rectangle from the row's own by fixed pixel offsets. Cover, title and
 * author are placed from the left edge, the status, progress and remove places from the right, so
 * a wider row widens only the title. No state is kept; the tips follow from the values passed in.
 */
#include "row_layout.h"

#include "common/product.h"

#include <QDir>
#include <QLatin1Char>

#include <algorithm>

namespace row_layout {

namespace {

const int kStatusSize = 21;

}  // namespace

QRect coverRect(const QRect &row)
{
    return QRect(row.x() + 25, row.y() + (row.height() - 60) / 2, 50, 60);
}

QRect titleRect(const QRect &row)
{
    // Leaves 110 on the left and 200 on the right: a row 800 wide at x 0 has its title from 110 to
    // 600.
    return QRect(row.x() + 110, row.y() + (row.height() - 25) / 2, row.width() - 310, 25);
}

QRect authorIconRect(const QRect &row)
{
    return QRect(row.x() + 110, row.y() + row.height() - 40, 15, 15);
}

QRect authorRect(const QRect &row)
{
    return QRect(row.x() + 130, row.y() + row.height() - 39, 115, 25);
}

QRect statusRect(const QRect &row)
{
    return QRect(row.x() + row.width() - 129, row.y() + (row.height() - kStatusSize) / 2, kStatusSize,
                 kStatusSize);
}

QRect progressTextRect(const QRect &row)
{
    // Between the title's end (w - 200) and the status place (w - 129).
    const QRect status = statusRect(row);
    // The row's width cancels out: the text is 196 - 129 - 6 = 61 wide in every row, ending 6
    // before the status place.
    return QRect(row.x() + row.width() - 196, status.y(), status.x() - 6 - (row.x() + row.width() - 196),
                 status.height());
}

QRect removeRect(const QRect &row)
{
    return QRect(row.x() + row.width() - 88, row.y() + (row.height() - kStatusSize) / 2, kStatusSize,
                 kStatusSize);
}

QString titleTip(const QString &title, const QString &filepath)
{
    return title + QLatin1Char('\n') + QDir::toNativeSeparators(filepath);
}

QString progressTip(const RowProgress &progress)
{
    if (!progress.inHand)
        return ::tr("Waiting to be converted");
    if (progress.total <= 0)
        return ::tr("Converting: reading the book");
    // The page being written; the last one once all are written.
    const int page = std::min(progress.done + 1, progress.total);
    // With 4 of 10 written this says page 5; with 10 of 10 the cap keeps it from saying 11.
    return ::tr("Converting: page %1 of %2").arg(page).arg(progress.total);
}

QString statusTip(int status, const QString &failureText)
{
    if (status == ItemData::STATUS_OK)
        return ::tr("Click to explore converted book");
    if (status == ItemData::STATUS_FAILED)
        return failureText;
    return QString();
}

QString removeTip()
{
    return ::tr("Remove the book");
}

}  // namespace row_layout

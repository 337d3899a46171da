// Where a book row's parts lie and what its tips say: shared by the row
// painter (DelegateWork), which draws and hit-tests the rows, and the
// controller (UIConvert), which opens the row menu below the title and
// keeps a progress tip up to date. Plain values in, no record and no widget.
#pragma once

#include "book_record.h"
#include "row_progress.h"

#include <QRect>
#include <QString>

namespace row_layout {

// Places inside a row's rectangle `row` (viewport coordinates). The status
// place and the remove icon are the row's two hit areas.
QRect coverRect(const QRect &row);
QRect titleRect(const QRect &row);
QRect authorIconRect(const QRect &row);
QRect authorRect(const QRect &row);
QRect statusRect(const QRect &row);
// The percentage written of the book in hand, left of its ring.
QRect progressTextRect(const QRect &row);
QRect removeRect(const QRect &row);

// Tooltip of the title: the full title, and the book's file below it.
QString titleTip(const QString &title, const QString &filepath);
// Tooltip of a converting row: waiting its turn, being read, or the page
// being written of how many.
QString progressTip(const RowProgress &progress);
// Tooltip of the status icon of a book of `status`: empty for one not
// converted yet; a failed book's is `failureText` (row_failure_text).
QString statusTip(int status, const QString &failureText);
// Tooltip of the remove icon.
QString removeTip();

}  // namespace row_layout

// What a book's row says to assistive technology (screen readers): the
// painter draws the row, these texts speak it.
#pragma once

#include "book_record.h"

#include <QString>

// The row's accessible name: the title, and the author when there is one
// ("Moon, by Jane Doe").
QString row_accessible_name(const ItemData &item);

// The row's accessible description: the outcome of its last conversion;
// while a run holds it, that it waits its turn or how far its conversion
// has come ("Converting: 37%"); empty before its first run.
QString row_accessible_description(const ItemData &item);

// The share of the book in hand's pages written, 0 to 100; -1 when the row
// is not converting or its pages are not known yet.
int row_percent(const ItemData &item);

// The window's (translated) lead-in of a failure of `kind`.
QString window_lead_in(epub2pdf::FailureKind kind);

// "Convert failed", and on a line of its own why, when that is known (the
// member at fault and the cause, the lead-in translated): the failed book's
// tooltip and description.
QString row_failure_text(const ItemData &item);

// What a book's row says to assistive technology (screen readers): the
// painter draws the row, these texts speak it.
#pragma once

#include "book_record.h"

#include <QString>

// The row's accessible name: the title, and the author when there is one
// ("Moon, by Jane Doe").
QString row_accessible_name(const ItemData &item);

// The row's accessible description: the outcome of its last conversion,
// "Converting…" while a run holds it, empty before its first run.
QString row_accessible_description(const ItemData &item);

// "Convert failed", and on a line of its own why, when that is known: the
// failed book's tooltip and description.
QString row_failure_text(const ItemData &item);

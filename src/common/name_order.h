// The order of names as people read them: the library's books, a comic
// archive's pages.
#pragma once

#include <QString>

// Order of names as people read them: digits compare by their number
// ("Vol 2" before "Vol 10"), letters without regard to case; names that
// are otherwise equal keep a fixed order. Negative, zero or positive.
int compare_names(const QString &a, const QString &b);

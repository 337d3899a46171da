/*
 * Compares two names in step, digit runs by value and other characters case-folded. The first
 * difference decides; leading zeros and then a plain comparison settle names that are equal so
 * far.
 */
#include "common/name_order.h"

namespace {

bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares the digit runs at a[i] and b[j] by value and moves past them;
// leading zeros are compared last, in `zeros`.
int compare_numbers(const QString &a, int &i, const QString &b, int &j, int &zeros)
{
    int za = 0;
    int zb = 0;
    // Stops before the run's last digit, so "000" keeps one "0" to compare.
    while (i < a.size() && a.at(i) == QLatin1Char('0') && i + 1 < a.size() && is_digit(a.at(i + 1))) {
        ++i;
        ++za;
    }
    while (j < b.size() && b.at(j) == QLatin1Char('0') && j + 1 < b.size() && is_digit(b.at(j + 1))) {
        ++j;
        ++zb;
    }
    int ea = i;
    int eb = j;
    while (ea < a.size() && is_digit(a.at(ea)))
        ++ea;
    while (eb < b.size() && is_digit(b.at(eb)))
        ++eb;
    // Comparing lengths and then digits avoids overflow on long runs: "10" against "9" gives 2 - 1
    // = 1.
    int result = (ea - i) - (eb - j);  // more digits, larger number
    for (int k = 0; result == 0 && k < ea - i; ++k)
        result = a.at(i + k).unicode() - b.at(j + k).unicode();
    // Only the first difference in zeros counts: "a007" against "a7" gives 2, so "a7" comes first.
    if (zeros == 0)
        zeros = za - zb;
    i = ea;
    j = eb;
    return result;
}

}  // namespace

int compare_names(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    int zeros = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a.at(i)) && is_digit(b.at(j))) {
            const int numbers = compare_numbers(a, i, b, j, zeros);
            if (numbers != 0)
                return numbers;
            continue;
        }
        const int letters = a.at(i).toCaseFolded().unicode() - b.at(j).toCaseFolded().unicode();
        if (letters != 0)
            return letters;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zeros != 0)
        return zeros;
    return a.compare(b);
}


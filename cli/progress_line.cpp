#include "progress_line.h"

#include <QStringList>

#include <algorithm>

namespace {

bool is_wide(char32_t c)
{
    // The East Asian Wide and Fullwidth ranges.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int columns_of(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format ||
        category == QChar::Other_Control)
        return 0;
    return is_wide(c) ? 2 : 1;
}

// `text` cut so that it takes at most `columns` columns.
QString cut_to(const QString &text, int columns)
{
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and kept as one character, so the cut never splits it.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        const int width = columns_of(c);
        // A wide character that would straddle the limit is left out whole: with 5 columns, three
        // wide characters are cut to two, using 4.
        if (used + width > columns)
            break;
        used += width;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

}  // namespace

int display_columns(const QString &text)
{
    int columns = 0;
    for (const char32_t c : text.toUcs4())
        columns += columns_of(c);
    return columns;
}

namespace {

// The line without titles, for a terminal too narrow for the usual one:
// "[2/5] 45%" two blanks apart, then one blank apart, then "[2] 45%". In
// the narrowest of all, as many books as fit, then "…".
QString compact_text(const QList<RunningBook> &books, int total, int room)
{
    QStringList entries;
    for (int style = 0; style < 3; ++style) {
        entries.clear();
        for (const RunningBook &book : books) {
            QString entry = style < 2 ? QStringLiteral("[%1/%2]").arg(book.number).arg(total)
                                      : QStringLiteral("[%1]").arg(book.number);
            if (book.percent >= 0)
                entry += QStringLiteral(" %1%").arg(book.percent);
            entries.append(entry);
        }
        const QString text = entries.join(style == 0 ? QStringLiteral("  ") : QStringLiteral(" "));
        if (display_columns(text) <= room)
            return text;
    }
    QString text;
    for (int i = 0; i < entries.size(); ++i) {
        const QString next = text.isEmpty() ? entries[i] : text + QLatin1Char(' ') + entries[i];
        // Room for " …" after it, unless it is the last.
        const int after = i + 1 < entries.size() ? 2 : 0;
        if (display_columns(next) + after > room)
            return text.isEmpty() ? cut_to(entries[i], room) : text + QLatin1Char(' ') + QChar(0x2026);
        text = next;
    }
    return text;
}

}  // namespace

QString progress_text(const QList<RunningBook> &books, int total, int columns)
{
    // Every book's number and percentage always show; the titles share the
    // columns left, each cut at a character (with "…") to its share, the
    // shorter ones whole.
    const int room = columns - 1;
    const int count = int(books.size());
    QStringList heads;
    QStringList tails;
    QStringList titles;
    QList<int> needs;  // a title's columns with the two blanks after it
    int fixed = 3 * std::max(0, count - 1);
    for (const RunningBook &book : books) {
        heads.append(QStringLiteral("[%1/%2] ").arg(book.number).arg(total));
        tails.append(book.percent >= 0 ? QStringLiteral("%1 %").arg(book.percent) : QString());
        // A title's line breaks and tabs would break the line.
        titles.append(book.title.simplified());
        fixed += display_columns(heads.last()) + display_columns(tails.last());
        needs.append(titles.last().isEmpty() ? 0 : display_columns(titles.last()) + (tails.last().isEmpty() ? 0 : 2));
    }
    if (fixed > room)
        return compact_text(books, total, room);
    QList<int> shares = needs;
    int left = room - fixed;
    int wanted = 0;
    for (int need : needs)
        wanted += need;
    if (wanted > left) {
        // Water filling: titles that need less than an even share keep it
        // all; the others split what remains.
        QList<int> order;
        for (int i = 0; i < count; ++i)
            order.append(i);
        std::sort(order.begin(), order.end(), [&needs](int a, int b) { return needs[a] < needs[b]; });
        int pool = std::max(0, left);
        for (int k = 0; k < count; ++k) {
            const int i = order[k];
            const int even = pool / (count - k);
            shares[i] = std::min(needs[i], even);
            pool -= shares[i];
        }
    }
    QString text;
    for (int i = 0; i < count; ++i) {
        if (!text.isEmpty())
            text += QStringLiteral("   ");
        QString title = titles[i];
        const int blanks = tails[i].isEmpty() ? 0 : 2;
        if (shares[i] < needs[i]) {
            const int width = shares[i] - blanks;
            title = width >= 2 ? cut_to(title, width - 1) + QChar(0x2026) : QString();
        }
        text += heads[i] + title;
        if (!title.isEmpty() && !tails[i].isEmpty())
            text += QStringLiteral("  ");
        text += tails[i];
        if (title.isEmpty() && tails[i].isEmpty())
            text.chop(1);  // "[2/5] " without a title or a percentage
    }
    return cut_to(text, room);
}

void ProgressLine::show(const QString &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (text == shown_)
        return;
    // Blanks over what the longer line before it showed: no terminal
    // escape codes, which not every console reads.
    const int left_over = display_columns(shown_) - display_columns(text);
    QString out = QLatin1Char('\r') + text;
    // Going from 6 columns to 4 writes the text, 2 blanks, then the text again, which leaves the
    // cursor right behind it.
    if (left_over > 0)
        out += QString(left_over, QLatin1Char(' ')) + QLatin1Char('\r') + text;
    std::fputs(out.toUtf8().constData(), stream_);
    std::fflush(stream_);
    shown_ = text;
}

// The caller must hold mutex_, which cannot be locked twice. shown_ is left as it was, so
// write_above can redraw it.
void ProgressLine::erase()
{
    if (shown_.isEmpty())
        return;
    std::fputs((QLatin1Char('\r') + QString(display_columns(shown_), QLatin1Char(' ')) + QLatin1Char('\r')).toUtf8().constData(),
               stream_);
}

void ProgressLine::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    std::fflush(stream_);
    shown_.clear();
}

void ProgressLine::write_above(const char *text, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    std::fwrite(text, 1, size, stream_);
    // Redrawn at the cursor, so the text above should end with a line break to leave this line a
    // row of its own.
    std::fputs(shown_.toUtf8().constData(), stream_);
    std::fflush(stream_);
}

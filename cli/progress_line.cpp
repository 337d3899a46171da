/*
 * Keeps one status line up to date on a stream using only carriage returns and blanks.
 * progress_text builds a line that fits the terminal, and show draws it over the previous one. The
 * text on display is remembered, because its width in columns, not characters, tells how much must
 * be blanked. A mutex guards that text and the writes, so several threads may call in.
 */
#include "progress_line.h"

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

QString progress_text(const QList<RunningBook> &books, int total, int columns)
{
    QString text;
    for (const RunningBook &book : books) {
        if (!text.isEmpty())
            text += QStringLiteral("   ");
        // A title's line breaks and tabs would break the line.
        QString title = book.title.simplified();
        text += QStringLiteral("[%1/%2] ").arg(book.number).arg(total) + title;
        // A negative percentage means none is shown.
        if (book.percent >= 0)
            text += QStringLiteral("  %1 %").arg(book.percent);
    }
    // One column stays free, 79 of 80, since filling the last one can make a terminal wrap, and a
    // carriage return would then reach only the second row.
    return cut_to(text, columns - 1);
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

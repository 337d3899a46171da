// The progress line that the batch command keeps on standard error while it
// converts, when standard error is a terminal: the books being converted
// with how far each has come, rewritten in place.
#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <mutex>

// A book being converted: its place in the batch and the share of its
// pages written (-1 before the conversion knows its pages).
struct RunningBook {
    int number = 0;  // 1-based
    QString title;
    int percent = -1;
};

// The columns that `text` takes on a terminal: East Asian wide and full-width
// characters take two, combining marks and other zero-width characters none.
int display_columns(const QString &text);

// The line: "[2/5] Title  45 %" for each running book, in the batch's order,
// three blanks apart, in at most `columns` - 1 columns, so that the terminal
// never wraps it and the cursor stays on its row. Every book's number and
// percentage show: the titles are shortened to the columns left (at a
// character, wide ones counted as two, ending in "…"), and left out when
// no room is left for them. A terminal too narrow even for that gets the
// numbers closer together ("[2/5] 45%", then "[2] 45%"); only one too
// narrow for those shows as many books as fit, then "…".
QString progress_text(const QList<RunningBook> &books, int total, int columns);

// Draws the line on a terminal, each time over the one before it. Any
// thread may use it.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE *stream) : stream_(stream) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // Shows `text` (progress_text) in place of the line shown before.
    void show(const QString &text);
    // Leaves the row empty with the cursor at its start, so that a line
    // printed next stands alone.
    void clear();
    // Writes `text` (whole lines) to the stream above the line, which is
    // drawn again under it: a log record written while the line shows.
    void write_above(const char *text, size_t size);

private:
    void erase();

    std::mutex mutex_;
    std::FILE *stream_;
    QString shown_;
};

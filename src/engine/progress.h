// Progress of a conversion: the pages of its PDF counted as the writer
// writes them, reported to the caller's callback a few times a second.
#pragma once

#include "engine/epub2pdf.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace epub2pdf {

namespace engine {

// Least time between two reports of one conversion; the first and the last
// report are never held back.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{200};

// The pages of one PDF being written, `total` of them. Made on the
// conversion's thread once the pages are known (it reports 0 of `total`
// then, to the callback of `options`; a PDF without pages reports nothing),
// and told of each page as the writer
// writes it, on that thread. Each call costs a few comparisons and a clock
// reading; the callback runs only when the count has moved and
// PROGRESS_INTERVAL has passed, or when the last page is written. After
// the conversion's cancellation flag is set, nothing more is reported.
class PageProgress {
public:
    // `options` must outlive it.
    PageProgress(int total, const ConvertOptions &options);

    // Page `index` (from 0) is written; a page told again counts once, a
    // page out of range not at all.
    void written(size_t index);
    // `done` pages are written (counts that go back are ignored, counts
    // past `total` are `total`). The count reported is the larger of this
    // and the pages told by written().
    void reached(int done);
    // Every page is written.
    void finish() { reached(total_); }

    int total() const { return total_; }

private:
    void report(bool force);

    const Progress *progress_;
    const std::atomic_bool *cancel_;
    int total_;
    int done_ = 0;
    int written_ = 0;  // distinct pages told by written()
    int reported_ = -1;
    std::vector<bool> pages_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace engine

}  // namespace epub2pdf

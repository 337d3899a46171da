/*
 * Turns page counts into calls of the progress callback: written() and reached() both raise done_,
 * which never goes back, and report() decides whether the callback hears of it.
 */
#include "engine/progress.h"

namespace epub2pdf {

namespace engine {

PageProgress::PageProgress(int total, const ConvertOptions &options)
    : progress_(total > 0 && options.progress ? &options.progress : nullptr)
    , cancel_(options.cancel)
    , total_(total > 0 ? total : 0)
{
    if (progress_)
        pages_.resize(size_t(total_));
    report(true);
}

void PageProgress::written(size_t index)
{
    if (!progress_ || index >= pages_.size() || pages_[index])
        return;
    pages_[index] = true;
    ++written_;
    // After reached(5), the first five distinct pages told here leave the count at 5; the sixth
    // moves it to 6.
    if (written_ <= done_)
        return;
    done_ = written_;
    report(done_ == total_);
}

void PageProgress::reached(int done)
{
    if (!progress_ || done <= done_)
        return;
    done_ = done < total_ ? done : total_;
    report(done_ == total_);
}

void PageProgress::report(bool force)
{
    // reported_ starts at -1, so the constructor's report of 0 is not taken for a repeat.
    if (!progress_ || done_ == reported_ || (cancel_ && cancel_->load(std::memory_order_relaxed)))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < PROGRESS_INTERVAL)
        return;
    last_ = now;
    reported_ = done_;
    (*progress_)(done_, total_);
}

}  // namespace engine

}  // namespace epub2pdf

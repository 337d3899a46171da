/*
 * Passes page counts to a callback set per thread: a ProgressScope installs it, and a PageProgress
 * built on that thread meanwhile picks it up. Scopes nest, each restoring the callback it
 * replaced. Only the pointer is kept, so the callback must outlive its users.
 */
#include "engine/progress.h"

#include "engine/cancel.h"

namespace epub2pdf {

namespace engine {

namespace {
thread_local const Progress *t_progress = nullptr;
}  // namespace

ProgressScope::ProgressScope(const Progress *progress) : previous_(t_progress)
{
    t_progress = progress && *progress ? progress : nullptr;
}

ProgressScope::~ProgressScope()
{
    t_progress = previous_;
}

const Progress *current_progress()
{
    return t_progress;
}

PageProgress::PageProgress(int total)
    : progress_(total > 0 ? current_progress() : nullptr)
    , cancel_(current_cancel())
    , total_(total > 0 ? total : 0)
{
    if (progress_)
        pages_.resize(size_t(total_));
    report(true);
}

void PageProgress::written(size_t index)
{
    // The flag keeps a repeated index from counting twice.
    if (!progress_ || index >= pages_.size() || pages_[index])
        return;
    pages_[index] = true;
    ++done_;
    report(done_ == total_);
}

void PageProgress::reached(int done)
{
    if (!progress_ || done <= done_)
        return;
    // With total_ 10, reached(12) reports 10 of 10.
    done_ = done < total_ ? done : total_;
    report(done_ == total_);
}

void PageProgress::report(bool force)
{
    // Forcing skips only the interval below; an unchanged count or a cancelled run stays silent.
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

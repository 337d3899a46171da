#include "engine/pictures/ahead_encoder.h"

#include "engine/failure.h"

#include "engine/archive/member_reader.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"
#include "engine/pictures/picture_limits.h"
#include "engine/pictures/workspace.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <memory>
#include <system_error>

namespace epub2pdf {

namespace engine {

namespace {

// Threads that make pictures ahead of the writer (decoded and compressed
// again, or read from the book's archive and checked) while it writes the
// picture before them, and how many finished pictures they may hold beyond
// one each, so that they need not wait for the writer at every picture.
constexpr int ENCODE_AHEAD = 2;
constexpr size_t HELD_AHEAD = 2;

std::string encode_picture(const PictureInfo &picture, Workspace &ws)
{
    std::string data = format_of(picture.kind).encode(picture, ws);
    check_data_size(picture.path, qint64(data.size()));
    return data;
}

}  // namespace

qint64 memory_needed(const PictureInfo &p)
{
    if (p.archive)
        return qint64(p.member.size + p.member.packed);
    return is_decoded(p.kind) ? format_of(p.kind).decode_memory(p) : 0;
}

AheadEncoder::AheadEncoder(const std::vector<PictureInfo> &pictures) : pictures_(pictures)
{
    for (size_t i = 0; i < pictures_.size(); ++i) {
        if (needs_encoding(pictures_[i]))
            order_.push_back(i);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    threads_wanted_ = std::max<size_t>(1, std::min<size_t>(cores ? cores : 1, ENCODE_AHEAD));
    slots_ = threads_wanted_ + HELD_AHEAD;
}

AheadEncoder::~AheadEncoder()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void AheadEncoder::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    start_workers();
}

// With the lock held.
void AheadEncoder::start_workers()
{
    if (!threads_.empty() || order_.empty() || no_threads_)
        return;
    try {
        // The workers' warnings name the conversion's book.
        const BookContext *book = BookScope::current();
        for (size_t i = 0; i < threads_wanted_; ++i)
            threads_.emplace_back([this, book] {
                const BookScope scope(book);
                work();
            });
    } catch (const std::system_error &) {
        // Fewer threads, or none: pictures are then made right here.
    }
    no_threads_ = threads_.empty();
}

void AheadEncoder::provide(size_t index, Pipeline *out)
{
    std::unique_lock<std::mutex> lock(mutex_);
    start_workers();
    const size_t pos = size_t(std::lower_bound(order_.begin(), order_.end(), index) - order_.begin());
    // Results for pages before this one were not asked for: drop them.
    while (!done_.empty() && done_.begin()->first < index) {
        release(done_.begin()->first);
        done_.erase(done_.begin());
    }
    if (threads_.empty() || (pos < next_ && !done_.count(index) && !running_.count(index))) {
        // No workers, or asked again: made here, under the same bound.
        if (pos >= next_)
            next_ = pos + 1;
        const qint64 need = memory_needed(pictures_[index]);
        changed_.wait(lock, [&] { return in_use_ + need <= PICTURE_MEMORY || in_use_ == 0; });
        in_use_ += need;
        lock.unlock();
        Workspace ws;
        Result result;
        try {
            make(index, ws, result);
            write(out, result);
        } catch (...) {
            give_back(need);
            throw;
        }
        give_back(need);
        return;
    }
    changed_.wait(lock, [&] { return done_.count(index) > 0; });
    auto it = done_.find(index);
    Result result = std::move(it->second);
    done_.erase(it);
    --held_;
    lock.unlock();
    changed_.notify_all();
    if (result.error) {
        give_back(memory_needed(pictures_[index]));
        std::rethrow_exception(result.error);
    }
    try {
        write(out, result);
    } catch (...) {
        give_back(memory_needed(pictures_[index]));
        throw;
    }
    give_back(memory_needed(pictures_[index]));
}

bool AheadEncoder::needs_encoding(const PictureInfo &p)
{
    return p.archive || is_decoded(p.kind);
}

void AheadEncoder::make(size_t index, Workspace &ws, Result &result)
{
    const PictureInfo &p = pictures_[index];
    if (!p.archive) {
        result.data = encode_picture(p, ws);
        return;
    }
    if (!ws.reader)
        ws.reader = std::make_unique<MemberReader>();
    result.is_raw = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            result.raw = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    result.raw_size = p.archive->load(p, *ws.reader, result.raw);
}

// Hands the data over and frees it; the buffer of a picture read from
// the archive is kept for the next one.
void AheadEncoder::write(Pipeline *out, Result &result)
{
    if (result.is_raw) {
        out->write(result.raw.data(), result.raw_size);
        out->finish();
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < threads_wanted_ && result.raw.capacity() <= size_t(KEEP_COPY_BUFFER))
            spare_.push_back(std::move(result.raw));
        return;
    }
    out->write(reinterpret_cast<const uchar *>(result.data.data()), result.data.size());
    out->finish();
    result.data = std::string();
}

// With the lock held: a result that will not be asked for.
void AheadEncoder::release(size_t index)
{
    in_use_ -= memory_needed(pictures_[index]);
    --held_;
    changed_.notify_all();
}

void AheadEncoder::give_back(qint64 need)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_use_ -= need;
    }
    changed_.notify_all();
}

// A worker keeps its buffers from picture to picture (faulting in fresh
// memory for every picture costs more than the work on small ones), and
// they count against PICTURE_MEMORY as long as it keeps them: while it
// makes a picture, its buffers count on top of what the picture needs.
// A worker that cannot start the next picture for want of memory gives
// its buffers up.
void AheadEncoder::work()
{
    Workspace ws;
    qint64 kept = 0;  // counted in in_use_
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            if (stop_)
                return true;
            if (next_ >= order_.size() || held_ >= slots_)
                return false;
            if (in_use_ + memory_needed(pictures_[order_[next_]]) <= PICTURE_MEMORY)
                return true;
            if (kept > 0) {
                ws = Workspace();
                in_use_ -= kept;
                kept = 0;
                changed_.notify_all();
            }
            return in_use_ + memory_needed(pictures_[order_[next_]]) <= PICTURE_MEMORY;
        });
        if (stop_)
            return;
        const size_t index = order_[next_++];
        const qint64 need = memory_needed(pictures_[index]);
        in_use_ += need;
        ++held_;
        running_.insert(index);
        lock.unlock();
        Result result;
        try {
            make(index, ws, result);
        } catch (...) {
            result.error = std::current_exception();
        }
        lock.lock();
        in_use_ += ws.held() - kept;
        kept = ws.held();
        running_.erase(index);
        done_[index] = std::move(result);
        changed_.notify_all();
    }
}

}  // namespace engine

}  // namespace epub2pdf

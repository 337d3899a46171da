// Pictures made ahead of the PDF writer on worker threads: decoded and
// compressed again, or read from the book's archive and checked.
#pragma once

#include "engine/bytes.h"
#include "engine/pictures/picture_info.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class Pipeline;

namespace epub2pdf {

namespace engine {

struct Workspace;

// Memory that making a picture's data takes, result included (0 for
// pictures whose data is copied from the file).
qint64 memory_needed(const PictureInfo &p);

// Decodes and compresses pictures ahead of the writer, and reads the JPEGs
// left in the book's archive. The writer asks for them in page order; while
// it copies one out, the next ones are being made by worker threads, each
// with its own reused workspace. At most `slots_` pictures are held or in
// work at a time, and together they take at most
// PICTURE_MEMORY: a worker starts the next picture only when its memory is
// free. Memory is granted in page order and given back when the writer has
// taken a picture's data, so the picture the writer waits for always gets
// its turn.
class AheadEncoder {
public:
    explicit AheadEncoder(const std::vector<PictureInfo> &pictures);

    ~AheadEncoder();

    AheadEncoder(const AheadEncoder &) = delete;
    AheadEncoder &operator=(const AheadEncoder &) = delete;

    // Starts the workers on the first pictures, so that they are ready
    // when the writer gets to them; provide() starts them otherwise.
    void start();

    // Hands the compressed data of picture `index` to `out`.
    void provide(size_t index, Pipeline *out);

    // True for the pictures that are made here: decoded and compressed
    // again, or read from the archive.
    static bool needs_encoding(const PictureInfo &p);

private:
    struct Result {
        std::string data;
        Bytes raw;  // a picture's data read from the archive
        size_t raw_size = 0;
        bool is_raw = false;
        std::exception_ptr error;
    };

    void start_workers();
    void make(size_t index, Workspace &ws, Result &result);
    void write(Pipeline *out, Result &result);
    void release(size_t index);
    void give_back(qint64 need);
    void work();

    const std::vector<PictureInfo> pictures_;
    std::vector<size_t> order_;  // pictures that need encoding, in page order
    size_t threads_wanted_ = 1;
    size_t slots_ = 1;  // pictures started and not yet taken, at most
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;     // position in order_ of the next picture to start
    size_t held_ = 0;     // started and not yet taken
    qint64 in_use_ = 0;   // memory granted to pictures started and not yet written
    std::set<size_t> running_;
    std::map<size_t, Result> done_;
    std::vector<Bytes> spare_;  // buffers of archive pictures already written
    bool stop_ = false;
    bool no_threads_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine

}  // namespace epub2pdf

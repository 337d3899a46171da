// Compressed output of decoded pictures: rows filtered with a PNG filter by
// the caller, deflated in the zlib format (FlateDecode with /Predictor 15).
#pragma once

#include "engine/pictures/picture_limits.h"
#include "engine/pictures/workspace.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace epub2pdf {

namespace engine {

// Settings for picture data that has to be compressed again. Rows are
// filtered with Up (cheap to apply, and what compresses best at the fastest
// level here) and deflated at the fastest level; lossless either way.
constexpr int FLATE_LEVEL = 1;
constexpr int STREAM_FLATE_STRATEGY = Z_RLE;  // zlib, pictures too large to hold whole

// `out[i] = row[i] - up[i]`: the Up filter (`up` null for the first row).
inline void up_filter(uchar *out, const uchar *row, const uchar *up, size_t n)
{
    if (!up) {
        std::memcpy(out, row, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = uchar(row[i] - up[i]);
}

class RowDeflater {
public:
    // `storage`, when given, holds the rows whole instead of the workspace
    // (the caller writes them over data it has read).
    RowDeflater(Workspace &ws, qint64 rowbytes, qint64 height, uchar *storage = nullptr)
        : ws_(ws), rowbytes_(size_t(rowbytes)), height_(size_t(height)),
          whole_(storage || (rowbytes + 1) * height <= MAX_WHOLE_BUFFER)
    {
        if (storage) {
            data_ = storage;
        } else if (whole_) {
            // Spare bytes: callers may store a few bytes past a row's end.
            data_ = ws_.rows.room((rowbytes_ + 1) * height_ + 8);
        } else {
            line_.resize(rowbytes_ + 1 + 8);
            buf_.resize(size_t(READ_CHUNK));
            std::memset(&zs_, 0, sizeof(zs_));
            if (deflateInit2(&zs_, FLATE_LEVEL, Z_DEFLATED, 15, 8, STREAM_FLATE_STRATEGY) != Z_OK)
                throw std::runtime_error("Cannot start compression");
            started_ = true;
        }
    }
    ~RowDeflater()
    {
        if (started_)
            deflateEnd(&zs_);
    }
    RowDeflater(const RowDeflater &) = delete;
    RowDeflater &operator=(const RowDeflater &) = delete;

    // Where the caller writes the next row's rowbytes filtered bytes, with
    // room for up to 8 bytes more (overwritten later); commit() takes it.
    uchar *row(int filter)
    {
        uchar *line = whole_ ? data_ + next_ * (rowbytes_ + 1) : line_.data();
        line[0] = uchar(filter);
        return line + 1;
    }

    void commit()
    {
        if (!whole_)
            feed(line_.data(), rowbytes_ + 1, Z_NO_FLUSH);
        ++next_;
    }

    // Compresses what is left and returns the compressed data.
    std::string finish()
    {
        if (next_ != height_)
            throw std::runtime_error("Compression given the wrong number of rows");
        if (!whole_) {
            feed(nullptr, 0, Z_FINISH);
            return std::move(out_);
        }
        if (!ws_.compressor)
            ws_.compressor.reset(libdeflate_alloc_compressor(FLATE_LEVEL));
        if (!ws_.compressor)
            throw std::runtime_error("Cannot start compression");
        const size_t size = (rowbytes_ + 1) * height_;
        const size_t bound = libdeflate_zlib_compress_bound(ws_.compressor.get(), size);
        uchar *out = ws_.out.room(bound);
        const size_t n = libdeflate_zlib_compress(ws_.compressor.get(), data_, size, out, bound);
        if (n == 0)
            throw std::runtime_error("Compression failed");
        return std::string(reinterpret_cast<const char *>(out), n);
    }

    static int paeth(int a, int b, int c)
    {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        if (pa <= pb && pa <= pc)
            return a;
        return pb <= pc ? b : c;
    }

private:
    void feed(const uchar *data, size_t size, int flush)
    {
        zs_.next_in = const_cast<uchar *>(data);
        zs_.avail_in = uInt(size);
        int rc;
        do {
            zs_.next_out = buf_.data();
            zs_.avail_out = uInt(buf_.size());
            rc = deflate(&zs_, flush);
            if (rc == Z_STREAM_ERROR)
                throw std::runtime_error("Compression failed");
            out_.append(reinterpret_cast<const char *>(buf_.data()), buf_.size() - zs_.avail_out);
        } while (zs_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }

    Workspace &ws_;
    size_t rowbytes_;
    size_t height_;
    bool whole_;
    size_t next_ = 0;
    uchar *data_ = nullptr;
    std::vector<uchar> line_;
    std::vector<uchar> buf_;
    std::string out_;
    z_stream zs_;
    bool started_ = false;
};

}  // namespace engine

}  // namespace epub2pdf

#include "engine/pictures/png.h"
#include "engine/failure.h"

#include "engine/pictures/picture_limits.h"
#include "engine/pictures/row_deflater.h"
#include "engine/pictures/workspace.h"

#include <QFile>
#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VM_HAVE_SSE2 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

int png_channels(int color_type)
{
    switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    }
    return 0;
}

struct PngPass {
    int x0, y0, dx, dy;
};
const PngPass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

qint64 pass_size(qint64 full, int start, int step)
{
    return full > start ? (full - start + step - 1) / step : 0;
}

qint64 row_bytes(qint64 width, int channels, int depth)
{
    return (width * channels * depth + 7) / 8;
}

// Supplies the concatenated data of a PNG's IDAT chunks.
class IdatSource {
public:
    virtual ~IdatSource() = default;
    // Next piece of data; empty when all has been given.
    virtual QByteArray next() = 0;
};

class FileIdat : public IdatSource {
public:
    explicit FileIdat(const PictureInfo &info) : info_(info), file_(info.path)
    {
        if (!file_.open(QIODevice::ReadOnly) || file_.size() != info.file_size)
            fail(FailureKind::CannotRead, info.path, QStringLiteral("the file has changed"));
    }
    QByteArray next() override
    {
        while (index_ < info_.idat.size()) {
            const auto &r = info_.idat[index_];
            if (done_ < r.second) {
                if (!file_.seek(r.first + done_))
                    break;
                const QByteArray piece = file_.read(std::min(READ_CHUNK, r.second - done_));
                if (piece.isEmpty())
                    break;
                done_ += piece.size();
                return piece;
            }
            ++index_;
            done_ = 0;
        }
        if (index_ < info_.idat.size())
            fail(FailureKind::CannotRead, info_.path, file_.errorString());
        return {};
    }

private:
    const PictureInfo &info_;
    QFile file_;
    size_t index_ = 0;
    qint64 done_ = 0;
};

// Undoes the Paeth filter; the pixel size is fixed at compile time so that
// the channels of one pixel are worked on together.
template <size_t BPP>
void unpaeth(uchar *row, const uchar *up, size_t n)
{
    for (size_t i = 0; i < BPP && i < n; ++i)
        row[i] = uchar(row[i] + up[i]);
    for (size_t i = BPP; i + BPP <= n; i += BPP) {
        for (size_t c = 0; c < BPP; ++c) {
            const int a = row[i + c - BPP], b = up[i + c], cc = up[i + c - BPP];
            const int pa = std::abs(b - cc), pb = std::abs(a - cc), pc = std::abs(a + b - 2 * cc);
            const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : cc);
            row[i + c] = uchar(row[i + c] + pred);
        }
    }
}

#ifdef VM_HAVE_SSE2
// The same with the channels of one pixel in the 16-bit lanes of one
// register: each pixel depends on the one before, but its channels do not
// depend on each other. Pixels of up to 8 bytes; n a multiple of BPP.
template <size_t BPP>
__m128i load_pixel(const uchar *p)
{
    if constexpr (BPP == 4) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else {
        alignas(16) uchar t[16] = {};
        std::memcpy(t, p, BPP);
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t));
    }
}

template <size_t BPP>
void store_pixel(uchar *p, __m128i v)
{
    if constexpr (BPP == 4) {
        const std::int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    } else {
        alignas(16) uchar t[16];
        _mm_storel_epi64(reinterpret_cast<__m128i *>(t), v);
        std::memcpy(p, t, BPP);
    }
}

template <size_t BPP>
void unpaeth_sse2(uchar *row, const uchar *up, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;  // left and upper-left pixels, zero at the start
    for (size_t i = 0; i + BPP <= n; i += BPP) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel<BPP>(up + i), zero);
        const __m128i x = _mm_unpacklo_epi8(load_pixel<BPP>(row + i), zero);
        const __m128i d_bc = _mm_sub_epi16(b, c), d_ac = _mm_sub_epi16(a, c);
        const __m128i d_abc = _mm_add_epi16(d_bc, d_ac);
        const __m128i pa = _mm_max_epi16(d_bc, _mm_sub_epi16(zero, d_bc));
        const __m128i pb = _mm_max_epi16(d_ac, _mm_sub_epi16(zero, d_ac));
        const __m128i pc = _mm_max_epi16(d_abc, _mm_sub_epi16(zero, d_abc));
        // pa <= pb && pa <= pc ? a : pb <= pc ? b : c
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b), _mm_and_si128(not_b, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
        a = _mm_and_si128(_mm_add_epi16(x, pred), low);
        store_pixel<BPP>(row + i, _mm_packus_epi16(a, a));
        c = b;
    }
}
#endif

void unpaeth_any(uchar *row, const uchar *up, size_t n, size_t bpp)
{
    for (size_t i = 0; i < n; ++i)
        row[i] = uchar(row[i] + RowDeflater::paeth(i >= bpp ? row[i - bpp] : 0, up[i], i >= bpp ? up[i - bpp] : 0));
}

// Undoes a row's PNG filter in place; `up` holds the unfiltered row above
// (zeros for a pass's first row). False for an unknown filter type.
bool unfilter_row(int filter, uchar *row, const uchar *up, size_t n, size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uchar(row[i] + up[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp && i < n; ++i)
            row[i] = uchar(row[i] + (up[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + ((int(row[i - bpp]) + up[i]) >> 1));
        return true;
    case 4:
        switch (bpp) {
        case 1: unpaeth<1>(row, up, n); break;
#ifdef VM_HAVE_SSE2
        case 2: unpaeth_sse2<2>(row, up, n); break;
        case 3: unpaeth_sse2<3>(row, up, n); break;
        case 4: unpaeth_sse2<4>(row, up, n); break;
        case 6: unpaeth_sse2<6>(row, up, n); break;
        case 8: unpaeth_sse2<8>(row, up, n); break;
#else
        case 2: unpaeth<2>(row, up, n); break;
        case 3: unpaeth<3>(row, up, n); break;
        case 4: unpaeth<4>(row, up, n); break;
        case 6: unpaeth<6>(row, up, n); break;
        case 8: unpaeth<8>(row, up, n); break;
#endif
        default: unpaeth_any(row, up, n, bpp);
        }
        return true;
    }
    return false;
}

// Inflates IDAT data and hands out unfiltered scanlines. Data that fits in
// MAX_WHOLE_BUFFER is inflated whole with libdeflate and unfiltered in
// place; larger data is streamed through zlib a row at a time.
class PngScanlines {
public:
    // `total`: the size of the inflated data (every row of every pass,
    // filter bytes included), as the header gives it.
    PngScanlines(Workspace &ws, const PictureInfo &info, IdatSource &src, qint64 total)
        : ws_(ws), info_(info), src_(src), bpp_(std::max(1, png_channels(info.png_color_type) * info.png_bit_depth / 8)),
          whole_(total <= MAX_WHOLE_BUFFER)
    {
        std::memset(&zs_, 0, sizeof(zs_));
        if (whole_)
            inflate_whole(size_t(total));
        else if (inflateInit(&zs_) != Z_OK)
            throw std::runtime_error("Cannot start decompression");
        else
            started_ = true;
    }
    ~PngScanlines()
    {
        if (started_)
            inflateEnd(&zs_);
    }
    PngScanlines(const PngScanlines &) = delete;
    PngScanlines &operator=(const PngScanlines &) = delete;

    // Starts a pass (or the whole picture) whose rows are `rowbytes` long.
    void start_pass(qint64 rowbytes)
    {
        rowbytes_ = size_t(rowbytes);
        first_ = true;
        if (whole_) {
            zeros_.assign(rowbytes_, 0);
        } else {
            cur_.assign(rowbytes_ + 1, 0);
            prev_.assign(rowbytes_ + 1, 0);
        }
    }

    // Reads and unfilters the next row; returns its bytes (without the
    // filter byte) and sets `up` to the row above, unfiltered (null for a
    // pass's first row).
    const uchar *next_row(const uchar *&up)
    {
        uchar *line;
        const uchar *above;
        if (whole_) {
            if (pos_ + rowbytes_ + 1 > size_)
                fail(info_.path, QStringLiteral("PNG data too short"));
            line = data_ + pos_;
            above = first_ ? zeros_.data() : line - rowbytes_;
            pos_ += rowbytes_ + 1;
        } else {
            std::swap(cur_, prev_);
            read(cur_.data(), cur_.size());
            line = cur_.data();
            above = prev_.data() + 1;
        }
        uchar *row = line + 1;
        if (!unfilter_row(line[0], row, above, rowbytes_, size_t(bpp_)))
            fail(info_.path, QStringLiteral("unknown PNG row filter"));
        up = first_ ? nullptr : above;
        first_ = false;
        return row;
    }

    bool whole() const { return whole_; }

    // Whole data only: unfilters every row of the pass and returns the data,
    // rows with their filter bytes.
    uchar *unfilter_all(qint64 rows)
    {
        const uchar *up = nullptr;
        for (qint64 y = 0; y < rows; ++y)
            next_row(up);
        return data_;
    }

    // Reads the next row as it is (for checking only).
    void skip_row()
    {
        int filter;
        if (whole_) {
            if (pos_ + rowbytes_ + 1 > size_)
                fail(info_.path, QStringLiteral("PNG data too short"));
            filter = data_[pos_];
            pos_ += rowbytes_ + 1;
        } else {
            if (scratch_.size() < rowbytes_ + 1)
                scratch_.resize(rowbytes_ + 1);
            read(scratch_.data(), rowbytes_ + 1);
            filter = scratch_[0];
        }
        if (filter > 4)
            fail(info_.path, QStringLiteral("unknown PNG row filter"));
    }

private:
    void inflate_whole(size_t total)
    {
        size_t packed_size = 0;
        for (const auto &r : info_.idat)
            packed_size += size_t(r.second);
        uchar *packed = ws_.packed.room(packed_size);
        size_t have = 0;
        for (QByteArray piece = src_.next(); !piece.isEmpty(); piece = src_.next()) {
            if (size_t(piece.size()) > packed_size - have)
                fail(FailureKind::CannotRead, info_.path, QStringLiteral("the file has changed"));
            std::memcpy(packed + have, piece.constData(), size_t(piece.size()));
            have += size_t(piece.size());
        }
        data_ = ws_.inflated.room(total);
        size_ = total;
        if (!ws_.decompressor)
            ws_.decompressor.reset(libdeflate_alloc_decompressor());
        if (!ws_.decompressor)
            throw std::runtime_error("Cannot start decompression");
        size_t got = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress(ws_.decompressor.get(), packed, have, data_, total, &got);
        if (rc == LIBDEFLATE_SUCCESS) {
            if (got != total)
                fail(info_.path, QStringLiteral("PNG data too short"));
        } else if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
            // More data than the rows need: what the rows need is read as a
            // streaming reader would, the rest ignored.
            inflate_prefix(packed, have);
        } else {
            fail(info_.path, QStringLiteral("damaged PNG data"));
        }
    }

    void inflate_prefix(const uchar *packed, size_t packed_size)
    {
        z_stream zs;
        std::memset(&zs, 0, sizeof(zs));
        if (inflateInit(&zs) != Z_OK)
            throw std::runtime_error("Cannot start decompression");
        size_t done = 0;
        size_t used = 0;
        int rc = Z_OK;
        while (done < size_ && rc == Z_OK) {
            const size_t in = std::min<size_t>(packed_size - used, 1u << 30);
            const size_t out = std::min<size_t>(size_ - done, 1u << 30);
            zs.next_in = const_cast<uchar *>(packed + used);
            zs.avail_in = uInt(in);
            zs.next_out = data_ + done;
            zs.avail_out = uInt(out);
            rc = inflate(&zs, Z_NO_FLUSH);
            used += in - zs.avail_in;
            done += out - zs.avail_out;
            if (rc == Z_BUF_ERROR && done < size_ && used < packed_size)
                rc = Z_OK;
        }
        inflateEnd(&zs);
        if (done < size_)
            fail(info_.path, QStringLiteral("PNG data too short"));
    }

    void read(uchar *dst, size_t size)
    {
        zs_.next_out = dst;
        zs_.avail_out = uInt(size);
        while (zs_.avail_out > 0) {
            if (zs_.avail_in == 0) {
                if (ended_)
                    fail(info_.path, QStringLiteral("PNG data too short"));
                piece_ = src_.next();
                if (piece_.isEmpty())
                    fail(info_.path, QStringLiteral("PNG data too short"));
                zs_.next_in = reinterpret_cast<uchar *>(const_cast<char *>(piece_.constData()));
                zs_.avail_in = uInt(piece_.size());
            }
            const int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                if (zs_.avail_out > 0)
                    fail(info_.path, QStringLiteral("PNG data too short"));
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                fail(info_.path, QStringLiteral("damaged PNG data (%1)").arg(QString::fromLatin1(zs_.msg ? zs_.msg : "zlib")));
            }
        }
    }

    Workspace &ws_;
    const PictureInfo &info_;
    IdatSource &src_;
    int bpp_;
    bool whole_;
    size_t rowbytes_ = 0;
    bool first_ = true;
    // Whole: the inflated data, unfiltered in place as rows are handed out.
    uchar *data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    std::vector<uchar> zeros_;
    // Streamed.
    z_stream zs_;
    bool started_ = false;
    QByteArray piece_;
    bool ended_ = false;
    std::vector<uchar> cur_, prev_, scratch_;
};

// Size of a PNG's inflated data: every row of every pass with its filter byte.
qint64 png_data_size(const PictureInfo &info)
{
    const int ch = png_channels(info.png_color_type);
    if (!info.png_interlaced)
        return (row_bytes(info.width, ch, info.png_bit_depth) + 1) * info.height;
    qint64 total = 0;
    for (const PngPass &p : ADAM7) {
        const qint64 pw = pass_size(info.width, p.x0, p.dx);
        const qint64 ph = pass_size(info.height, p.y0, p.dy);
        if (pw > 0 && ph > 0)
            total += (row_bytes(pw, ch, info.png_bit_depth) + 1) * ph;
    }
    return total;
}

// Deflate never makes more than 1032 bytes out of one byte of compressed
// data (a 258-byte match coded in two bits).
constexpr qint64 MAX_INFLATE_RATIO = 1032;

// True when the inflated data that the header promises (every row of every
// pass with its filter byte) is at most `limit` bytes. Worked out without
// overflow for any header.
bool png_data_within(const PictureInfo &info, qint64 limit)
{
    const int ch = png_channels(info.png_color_type);
    qint64 total = 0;
    auto add = [&](qint64 w, qint64 h) {
        if (w <= 0 || h <= 0)
            return true;
        const qint64 rb = row_bytes(w, ch, info.png_bit_depth) + 1;
        if (rb > (limit - total) / h)
            return false;
        total += rb * h;
        return true;
    };
    if (!info.png_interlaced)
        return add(info.width, info.height);
    for (const PngPass &p : ADAM7) {
        if (!add(pass_size(info.width, p.x0, p.dx), pass_size(info.height, p.y0, p.dy)))
            return false;
    }
    return true;
}

// Drops the fourth byte of each 4-byte pixel and applies the Up filter:
// `out[3x + k] = row[4x + k] - up[4x + k]`. Each pixel is stored as 4 bytes,
// the fourth overwritten by the next pixel, so `out` needs one spare byte.
void rgba_to_rgb_up(uchar *out, const uchar *row, const uchar *up, size_t width)
{
    if (!up) {
        for (size_t x = 0; x < width; ++x)
            std::memcpy(out + 3 * x, row + 4 * x, 4);
        return;
    }
    // Four byte-wise subtractions in one 32-bit word, no borrow between bytes.
    constexpr std::uint32_t H = 0x80808080u;
    for (size_t x = 0; x < width; ++x) {
        std::uint32_t a, b;
        std::memcpy(&a, row + 4 * x, 4);
        std::memcpy(&b, up + 4 * x, 4);
        const std::uint32_t d = ((a | H) - (b & ~H)) ^ ((a ^ ~b) & H);
        std::memcpy(out + 3 * x, &d, 4);
    }
}

}  // namespace

void probe_png(PictureInfo &info, QIODevice &file)
{
    const QString &path = info.path;
    const qint64 n = info.file_size;
    qint64 pos = 8;
    bool have_header = false;
    bool have_end = false;
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    auto read_error = [&] {
        fail(FailureKind::CannotRead, path, file.errorString());
    };
    while (pos + 12 <= n) {
        uchar head[8];
        if (!file.seek(pos) || file.read(reinterpret_cast<char *>(head), 8) != 8)
            read_error();
        const qint64 len = be32(head);
        if (len > 0x7FFFFFFF || pos + 12 + len > n)
            break;
        const uchar *type = head + 4;
        // The checksum covers the type and the data, read in pieces; the
        // data of small chunks is kept for reading.
        quint32 crc = quint32(libdeflate_crc32(0, type, 4));
        QByteArray small;
        for (qint64 done = 0; done < len;) {
            const qint64 got = file.read(reinterpret_cast<char *>(buf.data()), std::min(READ_CHUNK, len - done));
            if (got <= 0)
                read_error();
            crc = quint32(libdeflate_crc32(crc, buf.data(), size_t(got)));
            if (len <= 768)
                small.append(reinterpret_cast<const char *>(buf.data()), int(got));
            done += got;
        }
        uchar tail[4];
        if (file.read(reinterpret_cast<char *>(tail), 4) != 4)
            read_error();
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, tail, 4));
        if (crc != be32(tail))
            fail(path, QStringLiteral("PNG chunk %1 fails its checksum").arg(QString::fromLatin1(reinterpret_cast<const char *>(type), 4)));
        const uchar *data = reinterpret_cast<const uchar *>(small.constData());
        if (!have_header) {
            if (std::memcmp(type, "IHDR", 4) != 0 || len != 13)
                fail(path, QStringLiteral("PNG header missing"));
            info.width = int(std::min<quint32>(be32(data), 0x7FFFFFFF));
            info.height = int(std::min<quint32>(be32(data + 4), 0x7FFFFFFF));
            info.png_bit_depth = data[8];
            info.png_color_type = data[9];
            info.png_interlaced = data[12] == 1;
            const int ct = info.png_color_type, bd = info.png_bit_depth;
            const bool ok_depth = (ct == 0 && (bd == 1 || bd == 2 || bd == 4 || bd == 8 || bd == 16)) ||
                                  (ct == 3 && (bd == 1 || bd == 2 || bd == 4 || bd == 8)) ||
                                  ((ct == 2 || ct == 4 || ct == 6) && (bd == 8 || bd == 16));
            if (!ok_depth || data[10] != 0 || data[11] != 0 || data[12] > 1 || info.width <= 0 || info.height <= 0)
                fail(path, QStringLiteral("unsupported PNG header"));
            have_header = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (len % 3 != 0 || len == 0 || len > 768)
                fail(path, QStringLiteral("damaged PNG palette"));
            info.palette = small;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (len > 0)
                info.idat.emplace_back(pos + 8, len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            have_end = true;
            break;
        } else if (!(type[0] & 0x20)) {
            // Chunks that a reader must understand and this one does not.
            fail(path, QStringLiteral("unknown critical PNG chunk"));
        }
        pos += 12 + len;
    }
    if (!have_header)
        fail(path, QStringLiteral("PNG header missing"));
    if (!have_end)
        fail(path, QStringLiteral("PNG data truncated (no end chunk)"));
    if (info.idat.empty())
        fail(path, QStringLiteral("PNG has no picture data"));
    if (info.png_color_type == 3 && info.palette.isEmpty())
        fail(path, QStringLiteral("PNG palette missing"));
    // A header may promise any size; rows are only made for data that can
    // hold them, so a small damaged file never claims gigabytes of buffers.
    qint64 packed = 0;
    for (const auto &r : info.idat)
        packed += r.second;
    if (!png_data_within(info, packed * MAX_INFLATE_RATIO))
        fail(path, QStringLiteral("PNG data too short"));

    const int ct = info.png_color_type;
    info.bpc = info.png_bit_depth;
    info.color = (ct == 0 || ct == 4) ? PictureInfo::Color::Gray
                 : ct == 3            ? PictureInfo::Color::Indexed
                                      : PictureInfo::Color::Rgb;
    const bool has_alpha = ct == 4 || ct == 6;
    if (has_alpha || info.png_interlaced) {
        // The data is decoded, and so checked, while the page is written.
        info.kind = PictureInfo::Kind::PngDecode;
        return;
    }

    // Carried as it is: check now that the compressed data decodes to
    // exactly the rows the header promises.
    info.kind = PictureInfo::Kind::PngRaw;
    check_data_size(path, packed);  // copied whole into the PDF
    FileIdat src(info);
    Workspace ws;
    PngScanlines lines(ws, info, src, png_data_size(info));
    lines.start_pass(row_bytes(info.width, png_channels(ct), info.png_bit_depth));
    for (int y = 0; y < info.height; ++y)
        lines.skip_row();
}

// Memory that decoding a PNG holds at once, compressed result included.
qint64 png_decode_memory(const PictureInfo &info)
{
    const int ct = info.png_color_type;
    const int out_ch = (ct == 4) ? 1 : (ct == 6) ? 3 : png_channels(ct);
    const qint64 in_rb = row_bytes(info.width, png_channels(ct), info.png_bit_depth);
    const qint64 out_rb = row_bytes(info.width, out_ch, info.png_bit_depth);
    const qint64 data = png_data_size(info);
    const qint64 out_data = (out_rb + 1) * info.height;
    qint64 packed = 0;
    for (const auto &r : info.idat)
        packed += r.second;
    qint64 need = 0;
    // Inflating: whole (compressed and inflated data), or a few rows.
    need += data <= MAX_WHOLE_BUFFER ? packed + data : 4 * (in_rb + 1) + 2 * READ_CHUNK;
    // Interlaced: the gathered picture.
    if (info.png_interlaced)
        need += out_rb * info.height;
    // The rows to compress, unless written over the inflated rows.
    const bool in_place = !info.png_interlaced && data <= MAX_WHOLE_BUFFER;
    if (!in_place)
        need += out_data <= MAX_WHOLE_BUFFER ? out_data : 2 * (out_rb + 1);
    // The compressed rows (deflate keeps them near their size at worst):
    // compressed whole into a buffer and copied out as the result, or
    // streamed into the result.
    const qint64 result = std::min(out_data + out_data / 64 + 1024, MAX_PICTURE_DATA);
    need += out_data <= MAX_WHOLE_BUFFER ? 2 * result : result + 2 * READ_CHUNK;
    return need;
}

// Decodes a PNG (alpha dropped, interlacing undone) and returns it as
// Up-filtered rows, deflated.
std::string encode_png_decoded(const PictureInfo &info, Workspace &ws)
{
    const int ct = info.png_color_type;
    const int depth = info.png_bit_depth;
    const int in_ch = png_channels(ct);
    const int out_ch = (ct == 4) ? 1 : (ct == 6) ? 3 : in_ch;
    const int sample_bytes = depth / 8;  // 0 for sub-byte depths
    const qint64 out_rb = row_bytes(info.width, out_ch, depth);

    FileIdat src(info);
    PngScanlines lines(ws, info, src, png_data_size(info));

    if (!info.png_interlaced) {
        // Only pictures with alpha come here: whole-byte samples.
        const qint64 in_rb = row_bytes(info.width, in_ch, depth);
        lines.start_pass(in_rb);
        const size_t keep = size_t(out_ch * sample_bytes);
        const size_t stride = size_t(in_ch * sample_bytes);
        // The colour channels, Up-filtered (the first row as it is).
        auto drop_alpha = [&](uchar *o, const uchar *row, const uchar *up) {
            if (keep == 3 && stride == 4) {
                rgba_to_rgb_up(o, row, up, size_t(info.width));
                return;
            }
            for (int x = 0; x < info.width; ++x, row += stride, o += keep) {
                for (size_t k = 0; k < keep; ++k)
                    o[k] = uchar(row[k] - (up ? up[k] : 0));
                if (up)
                    up += stride;
            }
        };
        if (lines.whole()) {
            // Every row unfiltered first, then the output rows written over
            // them from the top: output row y never reaches input row y + 1,
            // and each input row is copied aside before it can be overwritten.
            uchar *data = lines.unfilter_all(info.height);
            RowDeflater in_place(ws, out_rb, info.height, data);
            std::vector<uchar> saved(2 * size_t(in_rb));
            for (int y = 0; y < info.height; ++y) {
                uchar *row = saved.data() + size_t(y % 2) * size_t(in_rb);
                const uchar *up = y > 0 ? saved.data() + size_t((y + 1) % 2) * size_t(in_rb) : nullptr;
                std::memcpy(row, data + size_t(y) * size_t(in_rb + 1) + 1, size_t(in_rb));
                drop_alpha(in_place.row(2), row, up);
                in_place.commit();
            }
            return in_place.finish();
        }
        RowDeflater deflater(ws, out_rb, info.height);
        for (int y = 0; y < info.height; ++y) {
            const uchar *up = nullptr;
            const uchar *row = lines.next_row(up);
            drop_alpha(deflater.row(2), row, up);
            deflater.commit();
        }
        return deflater.finish();
    }

    // Interlaced: gather the seven passes into one picture first.
    RowDeflater deflater(ws, out_rb, info.height);
    std::vector<uchar> image(size_t(out_rb * info.height), 0);
    const int bits = depth * out_ch;  // bits per output pixel
    for (const PngPass &p : ADAM7) {
        const qint64 pw = pass_size(info.width, p.x0, p.dx);
        const qint64 ph = pass_size(info.height, p.y0, p.dy);
        if (pw == 0 || ph == 0)
            continue;
        lines.start_pass(row_bytes(pw, in_ch, depth));
        for (qint64 py = 0; py < ph; ++py) {
            const uchar *up = nullptr;
            const uchar *row = lines.next_row(up);
            uchar *dst_row = image.data() + size_t((p.y0 + py * p.dy) * out_rb);
            for (qint64 px = 0; px < pw; ++px) {
                const qint64 x = p.x0 + px * p.dx;
                if (sample_bytes > 0) {
                    std::memcpy(dst_row + x * out_ch * sample_bytes, row + px * in_ch * sample_bytes,
                                size_t(out_ch * sample_bytes));
                } else {
                    // Sub-byte samples: one channel (grey or palette).
                    const qint64 bit = px * bits;
                    const int v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    const qint64 obit = x * bits;
                    dst_row[obit / 8] = uchar(dst_row[obit / 8] | (v << (8 - bits - obit % 8)));
                }
            }
        }
    }
    for (int y = 0; y < info.height; ++y) {
        const uchar *row = image.data() + size_t(y * out_rb);
        up_filter(deflater.row(2), row, y > 0 ? row - out_rb : nullptr, size_t(out_rb));
        deflater.commit();
    }
    return deflater.finish();
}

}  // namespace engine

}  // namespace epub2pdf

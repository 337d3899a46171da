#include "engine/image_pages.h"

#include "engine/archive_pictures.h"
#include "engine/epub2pdf.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <libdeflate.h>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <zlib.h>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VM_HAVE_SSE2 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <csetjmp>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace epub2pdf {

namespace engine {

namespace {

using uchar = unsigned char;

// Settings for picture data that has to be compressed again. Rows are
// filtered with Up (cheap to apply, and what compresses best at the fastest
// level here) and deflated at the fastest level; lossless either way.
constexpr int FLATE_LEVEL = 1;
constexpr int STREAM_FLATE_STRATEGY = Z_RLE;  // zlib, pictures too large to hold whole
// Threads that make pictures ahead of the writer (decoded and compressed
// again, or read from the book's archive and checked) while it writes the
// picture before them, and how many finished pictures they may hold beyond
// one each, so that they need not wait for the writer at every picture.
constexpr int ENCODE_AHEAD = 2;
constexpr size_t HELD_AHEAD = 2;
constexpr qint64 READ_CHUNK = 256 * 1024;
// Re-encoded picture data up to this size is deflated whole (libdeflate,
// several times faster than zlib); larger data is streamed through zlib a
// row at a time so that memory stays small.
constexpr qint64 MAX_WHOLE_BUFFER = qint64(32) << 20;
// Memory bounds, whatever sizes a book's pictures claim. Pictures decoded
// and compressed ahead of the writer hold at most PICTURE_MEMORY between
// them (each worker's buffers and the results waiting for the writer); a
// picture that alone needs more is refused. The PDF writer holds each
// picture's data three times while it writes it out (read whole, and two
// copies inside qpdf's writer), so no picture's data in the PDF may exceed
// MAX_PICTURE_DATA. With the program itself (about 30 MiB) that holds a
// conversion under 256 MiB.
constexpr qint64 PICTURE_MEMORY = qint64(104) << 20;
// The writer keeps its copy buffer for the next picture only up to this size.
constexpr qint64 KEEP_COPY_BUFFER = qint64(8) << 20;
constexpr qint64 MAX_PICTURE_DATA = qint64(32) << 20;

[[noreturn]] void fail(const QString &path, const QString &why)
{
    throw std::runtime_error(("Cannot decode picture " + path + ": " + why).toStdString());
}

[[noreturn]] void too_large(const QString &path, qint64 need)
{
    throw std::runtime_error(QStringLiteral("Cannot convert picture %1: too large (it needs %2 MiB of memory, at most "
                                            "%3 MiB are allowed)")
                                 .arg(path)
                                 .arg((need + (1 << 20) - 1) >> 20)
                                 .arg(PICTURE_MEMORY >> 20)
                                 .toStdString());
}

// Refuses picture data that the PDF writer could not hold.
void check_data_size(const QString &path, qint64 data)
{
    if (data > MAX_PICTURE_DATA)
        throw std::runtime_error(QStringLiteral("Cannot convert picture %1: too large (%2 MiB of picture data, at "
                                                "most %3 MiB are allowed)")
                                     .arg(path)
                                     .arg((data + (1 << 20) - 1) >> 20)
                                     .arg(MAX_PICTURE_DATA >> 20)
                                     .toStdString());
}

quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// A reusable byte buffer whose contents start undefined: it is never
// cleared, so pages that are never written are never touched and a
// generous size costs no memory.
class Bytes {
public:
    // At least `size` bytes; earlier contents are lost when it grows.
    uchar *room(size_t size)
    {
        if (size > capacity_) {
            data_.reset();
            data_.reset(new uchar[size]);
            capacity_ = size;
        }
        return data_.get();
    }

    size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<uchar[]> data_;
    size_t capacity_ = 0;
};

// Buffers and (de)compressors that one thread reuses from picture to
// picture: large buffers are mapped once, not once per picture.
struct Workspace {
    Bytes packed;    // a PNG's compressed data, gathered
    Bytes inflated;  // its rows, inflated
    Bytes rows;      // filtered rows to be compressed
    Bytes out;       // the compressed rows
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    std::unique_ptr<MemberReader> reader;  // for pictures read from the archive

    // Bytes its buffers hold.
    qint64 held() const
    {
        return qint64(packed.capacity() + inflated.capacity() + rows.capacity() + out.capacity() +
                      (reader ? reader->held() : 0));
    }
};

// `out[i] = row[i] - up[i]`: the Up filter (`up` null for the first row).
void up_filter(uchar *out, const uchar *row, const uchar *up, size_t n)
{
    if (!up) {
        std::memcpy(out, row, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = uchar(row[i] - up[i]);
}

// ---------------------------------------------------------------------------
// Compressed output: rows filtered with a PNG filter by the caller, deflated
// in the zlib format (FlateDecode with /Predictor 15).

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

// ---------------------------------------------------------------------------
// JPEG
//
// A JPEG goes into the PDF byte for byte when libjpeg-turbo reads its header
// and can decode its scans; warnings (stray bytes between segments, a
// missing end marker, damaged entropy-coded data) are allowed. Decoding
// every picture in full would cost several times the copy, so the check
// decodes a skeleton of the file instead: every marker segment as the file
// has it, the entropy-coded data of each scan dropped, the payload of
// application and comment segments (which the decoder skips) left out, and
// the frame shrunk to at most 64 x 64 pixels. libjpeg-turbo fails a decode
// only on what the marker segments say (tables, frame and scan headers,
// their order and lengths); entropy-coded data that is damaged or missing
// gives warnings, and a scan without data is skipped at once. The frame's
// true size is checked on the file's own header first.

constexpr size_t MAX_JPEG_SKELETON = size_t(8) << 20;
constexpr int JPEG_CHECK_SIZE = 64;

class JpegSkeleton {
public:
    explicit JpegSkeleton(const QString &path) : path_(path) {}

    void feed(const uchar *p, size_t n)
    {
        size_t i = 0;
        while (i < n && state_ != State::Done) {
            switch (state_) {
            case State::Start:
                // The caller has seen FF D8.
                put(p[i++]);
                if (out_.size() == 2)
                    state_ = State::Marker;
                break;
            case State::Marker:
                // Anything but 0xFF here is stray data: the decoder skips it.
                if (p[i++] == 0xFF)
                    state_ = State::MarkerFF;
                break;
            case State::MarkerFF: {
                const uchar b = p[i++];
                if (b == 0xFF)
                    break;  // fill byte
                if (b == 0x00) {
                    state_ = State::Marker;  // stray FF 00, skipped as well
                    break;
                }
                start_marker(b);
                break;
            }
            case State::Length1:
                length_ = size_t(p[i++]) << 8;
                state_ = State::Length2;
                break;
            case State::Length2: {
                length_ |= p[i++];
                const bool skipped = (marker_ >= 0xE1 && marker_ <= 0xEF && marker_ != 0xEE) || marker_ == 0xFE;
                if (skipped && length_ >= 2) {
                    // The decoder skips the payload; an empty one says the same.
                    put(0);
                    put(2);
                    keep_ = false;
                } else {
                    put(uchar(length_ >> 8));
                    put(uchar(length_));
                    keep_ = true;
                }
                remaining_ = length_ >= 2 ? length_ - 2 : 0;
                if (is_frame(marker_) && keep_ && frame_at_ == 0)
                    frame_at_ = out_.size();
                state_ = State::Payload;
                finish_segment_if_empty();
                break;
            }
            case State::Payload: {
                const size_t take = std::min(remaining_, n - i);
                if (keep_) {
                    if (out_.size() + take > MAX_JPEG_SKELETON)
                        fail(path_, QStringLiteral("JPEG header data too large"));
                    out_.append(reinterpret_cast<const char *>(p + i), take);
                }
                i += take;
                remaining_ -= take;
                finish_segment_if_empty();
                break;
            }
            case State::Entropy: {
                const void *ff = std::memchr(p + i, 0xFF, n - i);
                if (!ff) {
                    i = n;
                    break;
                }
                i = size_t(static_cast<const uchar *>(ff) - p) + 1;
                state_ = State::EntropyFF;
                break;
            }
            case State::EntropyFF: {
                const uchar b = p[i++];
                if (b == 0xFF)
                    break;
                if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                    state_ = State::Entropy;  // stuffed byte or restart marker
                    break;
                }
                start_marker(b);
                break;
            }
            case State::Done:
                break;
            }
        }
    }

    bool done() const { return state_ == State::Done; }
    // The first scan's header has been read (or the data has ended).
    bool header_read() const
    {
        return state_ == State::Entropy || state_ == State::EntropyFF || state_ == State::Done;
    }
    std::string &bytes() { return out_; }
    // Offset of the first frame header's payload in bytes(), or 0.
    size_t frame_at() const { return frame_at_; }

private:
    enum class State { Start, Marker, MarkerFF, Length1, Length2, Payload, Entropy, EntropyFF, Done };

    static bool is_frame(uchar m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

    void put(uchar b)
    {
        if (out_.size() >= MAX_JPEG_SKELETON)
            fail(path_, QStringLiteral("JPEG header data too large"));
        out_.push_back(char(b));
    }

    void start_marker(uchar m)
    {
        put(0xFF);
        put(m);
        marker_ = m;
        if (m == 0xD9)
            state_ = State::Done;
        else if (m == 0x01 || (m >= 0xD0 && m <= 0xD8))
            state_ = State::Marker;  // no length
        else
            state_ = State::Length1;
    }

    void finish_segment_if_empty()
    {
        if (remaining_ == 0)
            state_ = marker_ == 0xDA ? State::Entropy : State::Marker;
    }

    QString path_;
    State state_ = State::Start;
    std::string out_;
    uchar marker_ = 0;
    size_t length_ = 0;
    size_t remaining_ = 0;
    bool keep_ = true;
    size_t frame_at_ = 0;
};

struct CheckError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

extern "C" void check_error_exit(j_common_ptr cinfo)
{
    CheckError *err = reinterpret_cast<CheckError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings are allowed, and neither they nor traces are shown.
extern "C" void check_emit_message(j_common_ptr, int) {}

struct JpegHeader {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    bool adobe = false;
};

// Decodes `data` with libjpeg-turbo as a whole-picture decode does (header,
// every scan, every row, the markers after the last scan), at 1/8 scale.
// With `header` given, only the header is read. False with `text` set when
// libjpeg-turbo fails; warnings do not count. Holds no C++ objects: the
// library leaves a failure by a long jump.
bool libjpeg_decodes(const uchar *data, size_t size, JpegHeader *header, char *text)
{
    jpeg_decompress_struct cinfo;
    CheckError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = check_error_exit;
    err.mgr.emit_message = check_emit_message;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        std::memcpy(text, err.text, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The frame is at most 64 x 64 here; this bounds what a hostile table
    // layout could make the decoder allocate.
    cinfo.mem->max_memory_to_use = 16L << 20;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (header) {
        header->width = int(cinfo.image_width);
        header->height = int(cinfo.image_height);
        header->space = cinfo.jpeg_color_space;
        header->adobe = cinfo.saw_Adobe_marker;
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.out_color_space =
        (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void set_jpeg_header(PictureInfo &info, const JpegHeader &header);

// Checks what the skeleton holds and takes the picture's header from it.
void check_skeleton(PictureInfo &info, JpegSkeleton &skeleton)
{
    const QString &path = info.path;
    std::string &sk = skeleton.bytes();
    const uchar *data = reinterpret_cast<const uchar *>(sk.data());

    char text[JMSG_LENGTH_MAX] = {};
    JpegHeader header;
    if (!libjpeg_decodes(data, sk.size(), &header, text))
        fail(path, QString::fromLocal8Bit(text));
    if (header.width <= 0 || header.height <= 0)
        fail(path, QStringLiteral("empty picture"));

    set_jpeg_header(info, header);

    // The scans, decoded from the skeleton with the frame shrunk.
    const size_t at = skeleton.frame_at();
    if (at == 0 || sk.size() < at + 5)
        fail(path, QStringLiteral("JPEG frame header missing"));
    const int w = std::min(header.width, JPEG_CHECK_SIZE), h = std::min(header.height, JPEG_CHECK_SIZE);
    sk[at + 1] = char(h >> 8);
    sk[at + 2] = char(h);
    sk[at + 3] = char(w >> 8);
    sk[at + 4] = char(w);
    if (!libjpeg_decodes(data, sk.size(), nullptr, text))
        fail(path, QString::fromLocal8Bit(text));
}

void probe_jpeg(PictureInfo &info, QIODevice &file)
{
    const QString &path = info.path;
    JpegSkeleton skeleton(path);
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    while (!skeleton.done()) {
        const qint64 got = file.read(reinterpret_cast<char *>(buf.data()), READ_CHUNK);
        if (got < 0)
            throw std::runtime_error(("Cannot read picture " + path + ": " + file.errorString()).toStdString());
        if (got == 0)
            break;
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, buf.data(), size_t(got)));
        skeleton.feed(buf.data(), size_t(got));
    }
    check_skeleton(info, skeleton);
}

// The start of a JPEG up to its first scan's header, for the header alone.
bool probe_jpeg_start_impl(PictureInfo &info, const std::function<qint64(char *, qint64)> &read)
{
    JpegSkeleton skeleton(info.path);
    // Most headers end within the first kilobyte or two; the data is
    // inflated only as far as it is read.
    uchar buf[2048];
    bool first = true;
    while (!skeleton.header_read()) {
        const qint64 got = read(reinterpret_cast<char *>(buf), qint64(sizeof buf));
        if (got <= 0)
            return false;
        if (first && (got < 3 || buf[0] != 0xFF || buf[1] != 0xD8 || buf[2] != 0xFF))
            return false;
        first = false;
        skeleton.feed(buf, size_t(got));
    }
    std::string &sk = skeleton.bytes();
    char text[JMSG_LENGTH_MAX] = {};
    JpegHeader header;
    if (!libjpeg_decodes(reinterpret_cast<const uchar *>(sk.data()), sk.size(), &header, text))
        return false;
    if (header.width <= 0 || header.height <= 0 || skeleton.frame_at() == 0)
        return false;
    set_jpeg_header(info, header);
    return true;
}

void set_jpeg_header(PictureInfo &info, const JpegHeader &header)
{
    const QString &path = info.path;
    info.kind = PictureInfo::Kind::Jpeg;
    info.width = header.width;
    info.height = header.height;
    info.bpc = 8;
    switch (header.space) {
    case JCS_GRAYSCALE:
        info.color = PictureInfo::Color::Gray;
        break;
    case JCS_RGB:
        info.color = PictureInfo::Color::Rgb;
        info.rgb_no_transform = true;
        break;
    case JCS_YCbCr:
        info.color = PictureInfo::Color::Rgb;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.color = PictureInfo::Color::Cmyk;
        info.adobe_inverted = header.adobe;
        break;
    default:
        fail(path, QStringLiteral("unsupported JPEG colour space"));
    }
}

// ---------------------------------------------------------------------------
// PNG

const uchar PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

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
            throw std::runtime_error(("Cannot read picture " + info.path + ": the file has changed").toStdString());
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
            throw std::runtime_error(("Cannot read picture " + info_.path + ": " + file_.errorString()).toStdString());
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
                throw std::runtime_error(("Cannot read picture " + info_.path + ": the file has changed").toStdString());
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

void probe_png(PictureInfo &info, QIODevice &file)
{
    const QString &path = info.path;
    const qint64 n = info.file_size;
    qint64 pos = 8;
    bool have_header = false;
    bool have_end = false;
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    auto read_error = [&] {
        throw std::runtime_error(("Cannot read picture " + path + ": " + file.errorString()).toStdString());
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

// The writer takes a stream's data best in one piece: given in pieces, it
// grows its buffer again and again, copying and faulting in fresh memory
// each time. Pictures copied from their files are therefore read whole into
// one buffer that the writer reuses from picture to picture.
class CopyBuffer {
public:
    char *room(qint64 size)
    {
        if (size_t(size) > capacity_) {
            data_.reset();
            data_.reset(new char[size_t(size)]);  // not cleared: only what is read is touched
            capacity_ = size_t(size);
        }
        return data_.get();
    }

    // After a large picture the buffer goes, so that it does not hold memory
    // while the next pictures are made.
    void done(qint64 size)
    {
        if (size > KEEP_COPY_BUFFER) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
};

[[noreturn]] void changed(const QString &path)
{
    throw std::runtime_error(("Cannot read picture " + path + ": the file has changed").toStdString());
}

void read_exactly(QFile &file, char *dst, qint64 size, const QString &path)
{
    for (qint64 done = 0; done < size;) {
        const qint64 got = file.read(dst + done, size - done);
        if (got < 0)
            throw std::runtime_error(("Cannot read picture " + path + ": " + file.errorString()).toStdString());
        if (got == 0)
            changed(path);
        done += got;
    }
}

void provide_file(const PictureInfo &info, CopyBuffer &buffer, Pipeline *out)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != info.file_size)
        changed(info.path);
    char *data = buffer.room(info.file_size);
    read_exactly(file, data, info.file_size, info.path);
    out->write(reinterpret_cast<const uchar *>(data), size_t(info.file_size));
    out->finish();
    buffer.done(info.file_size);
}

void provide_png_raw(const PictureInfo &info, CopyBuffer &buffer, Pipeline *out)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != info.file_size)
        changed(info.path);
    qint64 total = 0;
    for (const auto &r : info.idat)
        total += r.second;
    char *data = buffer.room(total);
    qint64 at = 0;
    for (const auto &r : info.idat) {
        if (!file.seek(r.first))
            throw std::runtime_error(("Cannot read picture " + info.path + ": " + file.errorString()).toStdString());
        read_exactly(file, data + at, r.second, info.path);
        at += r.second;
    }
    out->write(reinterpret_cast<const uchar *>(data), size_t(total));
    out->finish();
    buffer.done(total);
}

// ---------------------------------------------------------------------------
// Other formats: decoded by Qt, first frame only.

QImage read_qt_picture(const QString &path, QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(("Cannot open picture " + path + ": " + reader.errorString()).toStdString());
    if (image.isGrayscale() && !image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is dropped: the colours stored beneath stay.
    return image.convertToFormat(QImage::Format_RGB888);
}

// Memory that decoding a picture with Qt holds at once: the file (some
// readers take it whole), the picture in 32-bit pixels and converted, the
// compressed rows.
qint64 qt_decode_memory(qint64 file_size, qint64 width, qint64 height)
{
    return file_size + width * height * (4 + 3 + 3 + 3);
}

void probe_qt(PictureInfo &info, QIODevice &file)
{
    {
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        if (size.isValid() && qt_decode_memory(info.file_size, size.width(), size.height()) > PICTURE_MEMORY)
            too_large(info.path, qt_decode_memory(info.file_size, size.width(), size.height()));
    }
    file.seek(0);
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    for (qint64 got; (got = file.read(reinterpret_cast<char *>(buf.data()), READ_CHUNK)) > 0;)
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, buf.data(), size_t(got)));
    file.seek(0);
    const QImage image = read_qt_picture(info.path, &file);
    info.kind = PictureInfo::Kind::QtDecode;
    info.width = image.width();
    info.height = image.height();
    info.bpc = 8;
    info.color = image.format() == QImage::Format_Grayscale8 ? PictureInfo::Color::Gray : PictureInfo::Color::Rgb;
}

std::string encode_qt(const PictureInfo &info, Workspace &ws)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read picture " + info.path + ": " + file.errorString()).toStdString());
    const QImage image = read_qt_picture(info.path, &file);
    const bool gray = info.color == PictureInfo::Color::Gray;
    if (image.width() != info.width || image.height() != info.height ||
        (image.format() == QImage::Format_Grayscale8) != gray)
        throw std::runtime_error(("Cannot read picture " + info.path + ": the file has changed").toStdString());
    const int ch = gray ? 1 : 3;
    const size_t rb = size_t(info.width) * size_t(ch);
    RowDeflater deflater(ws, qint64(rb), info.height);
    for (int y = 0; y < info.height; ++y) {
        up_filter(deflater.row(2), image.constScanLine(y), y > 0 ? image.constScanLine(y - 1) : nullptr, rb);
        deflater.commit();
    }
    return deflater.finish();
}

QPDFObjectHandle predictor_parms(int colors, int bpc, int columns)
{
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(colors));
    parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bpc));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(columns));
    return parms;
}

std::string encode_picture(const PictureInfo &picture, Workspace &ws)
{
    std::string data =
        picture.kind == PictureInfo::Kind::PngDecode ? encode_png_decoded(picture, ws) : encode_qt(picture, ws);
    check_data_size(picture.path, qint64(data.size()));
    return data;
}

// Memory that making a picture's data takes, result included (0 for
// pictures whose data is copied from the file).
qint64 memory_needed(const PictureInfo &p)
{
    if (p.archive)
        return qint64(p.member.size + p.member.packed);
    switch (p.kind) {
    case PictureInfo::Kind::PngDecode:
        return png_decode_memory(p);
    case PictureInfo::Kind::QtDecode:
        return qt_decode_memory(p.file_size, p.width, p.height);
    default:
        return 0;
    }
}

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
    explicit AheadEncoder(const std::vector<PictureInfo> &pictures) : pictures_(pictures)
    {
        for (size_t i = 0; i < pictures_.size(); ++i) {
            if (needs_encoding(pictures_[i]))
                order_.push_back(i);
        }
        const unsigned cores = std::thread::hardware_concurrency();
        threads_wanted_ = std::max<size_t>(1, std::min<size_t>(cores ? cores : 1, ENCODE_AHEAD));
        slots_ = threads_wanted_ + HELD_AHEAD;
    }

    ~AheadEncoder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    AheadEncoder(const AheadEncoder &) = delete;
    AheadEncoder &operator=(const AheadEncoder &) = delete;

    // Hands the compressed data of picture `index` to `out`.
    void provide(size_t index, Pipeline *out)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (threads_.empty() && !order_.empty() && !no_threads_) {
            try {
                for (size_t i = 0; i < threads_wanted_; ++i)
                    threads_.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                // Fewer threads, or none: pictures are then made right here.
            }
            no_threads_ = threads_.empty();
        }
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

    static bool needs_encoding(const PictureInfo &p)
    {
        return p.archive || p.kind == PictureInfo::Kind::PngDecode || p.kind == PictureInfo::Kind::QtDecode;
    }

private:
    struct Result {
        std::string data;
        ByteVector raw;  // a picture's data read from the archive
        bool is_raw = false;
        std::exception_ptr error;
    };

    void make(size_t index, Workspace &ws, Result &result)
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
        p.archive->load(p, *ws.reader, result.raw);
    }

    // Hands the data over and frees it; the buffer of a picture read from
    // the archive is kept for the next one.
    void write(Pipeline *out, Result &result)
    {
        if (result.is_raw) {
            out->write(reinterpret_cast<const uchar *>(result.raw.data()), result.raw.size());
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
    void release(size_t index)
    {
        in_use_ -= memory_needed(pictures_[index]);
        --held_;
        changed_.notify_all();
    }

    void give_back(qint64 need)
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
    void work()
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
    std::vector<ByteVector> spare_;  // buffers of archive pictures already written
    bool stop_ = false;
    bool no_threads_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

namespace {

PictureInfo probe_device(const QString &path, QIODevice &file)
{
    PictureInfo info;
    info.path = path;
    info.file_size = file.size();
    uchar head[8] = {};
    const qint64 got = file.peek(reinterpret_cast<char *>(head), 8);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        check_data_size(path, info.file_size);  // copied whole into the PDF
        probe_jpeg(info, file);
    } else if (got >= 8 && std::memcmp(head, PNG_SIGNATURE, 8) == 0) {
        probe_png(info, file);
    } else {
        probe_qt(info, file);
    }
    const qint64 need = memory_needed(info);
    if (need > PICTURE_MEMORY)
        too_large(path, need);
    return info;
}

}  // namespace

PictureInfo probe_picture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot open picture " + path + ": " + file.errorString()).toStdString());
    return probe_device(path, file);
}

PictureInfo check_jpeg_data(const QString &path, const char *data, qint64 size)
{
    PictureInfo info;
    info.path = path;
    info.file_size = size;
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
        fail(path, QStringLiteral("not a JPEG file"));
    check_data_size(path, size);
    JpegSkeleton skeleton(path);
    skeleton.feed(bytes, size_t(size));
    check_skeleton(info, skeleton);
    return info;
}

bool probe_jpeg_start(PictureInfo &info, const std::function<qint64(char *, qint64)> &read)
{
    try {
        return probe_jpeg_start_impl(info, read);
    } catch (const std::exception &) {
        return false;
    }
}

static void add_picture_page(QPDF &pdf, const PictureInfo &picture, const std::shared_ptr<AheadEncoder> &encoder,
                             const std::shared_ptr<CopyBuffer> &buffer, size_t index)
{
    QPDFObjectHandle image = pdf.newStream();
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(picture.bpc));

    int colors = 3;
    switch (picture.color) {
    case PictureInfo::Color::Gray:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        colors = 1;
        break;
    case PictureInfo::Color::Rgb:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        break;
    case PictureInfo::Color::Cmyk:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
        colors = 4;
        if (picture.adobe_inverted)
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        break;
    case PictureInfo::Color::Indexed: {
        QPDFObjectHandle cs = QPDFObjectHandle::newArray();
        cs.appendItem(QPDFObjectHandle::newName("/Indexed"));
        cs.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
        cs.appendItem(QPDFObjectHandle::newInteger(picture.palette.size() / 3 - 1));
        cs.appendItem(QPDFObjectHandle::newString(picture.palette.toStdString()));
        dict.replaceKey("/ColorSpace", cs);
        colors = 1;
        break;
    }
    }
    // Sixteen bits per component need PDF 1.5; the writer raises the
    // header to the catalog's version.
    if (picture.bpc == 16)
        pdf.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/1.5"));

    const PictureInfo info = picture;
    switch (picture.kind) {
    case PictureInfo::Kind::Jpeg: {
        QPDFObjectHandle parms = QPDFObjectHandle::newNull();
        if (picture.rgb_no_transform) {
            parms = QPDFObjectHandle::newDictionary();
            parms.replaceKey("/ColorTransform", QPDFObjectHandle::newInteger(0));
        }
        if (picture.archive)
            image.replaceStreamData([encoder, index](Pipeline *p) { encoder->provide(index, p); },
                                    QPDFObjectHandle::newName("/DCTDecode"), parms);
        else
            image.replaceStreamData([info, buffer](Pipeline *p) { provide_file(info, *buffer, p); },
                                    QPDFObjectHandle::newName("/DCTDecode"), parms);
        break;
    }
    case PictureInfo::Kind::PngRaw:
        image.replaceStreamData([info, buffer](Pipeline *p) { provide_png_raw(info, *buffer, p); },
                                QPDFObjectHandle::newName("/FlateDecode"),
                                predictor_parms(colors, picture.bpc, picture.width));
        break;
    case PictureInfo::Kind::PngDecode:
    case PictureInfo::Kind::QtDecode: {
        // Pictures decoded by Qt come out with 8-bit samples.
        const int bpc = picture.kind == PictureInfo::Kind::QtDecode ? 8 : picture.bpc;
        image.replaceStreamData(
            [encoder, index](Pipeline *p) { encoder->provide(index, p); },
            QPDFObjectHandle::newName("/FlateDecode"), predictor_parms(colors, bpc, picture.width));
        break;
    }
    }

    const std::string content = "q\n" + std::to_string(picture.width) + " 0 0 " + std::to_string(picture.height) +
                                " 0 0 cm\n/Im0 Do\nQ\n";
    QPDFObjectHandle contents = pdf.newStream(content);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);

    QPDFObjectHandle mediabox = QPDFObjectHandle::newArray();
    mediabox.appendItem(QPDFObjectHandle::newInteger(0));
    mediabox.appendItem(QPDFObjectHandle::newInteger(0));
    mediabox.appendItem(QPDFObjectHandle::newInteger(picture.width));
    mediabox.appendItem(QPDFObjectHandle::newInteger(picture.height));

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", mediabox);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    pdf.addPage(pdf.makeIndirectObject(page), false);
}

QByteArray picture_document_id(const std::vector<PictureInfo> &pictures, const PdfInfo &info)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(info.title.toUtf8() + '\0' + info.author.toUtf8() + '\0' + (info.rtl ? "rtl" : "ltr"));
    for (const PictureInfo &p : pictures) {
        const QByteArray page = QStringLiteral("\n%1 %2 %3 %4 %5 %6 %7")
                                    .arg(int(p.kind))
                                    .arg(int(p.color))
                                    .arg(p.width)
                                    .arg(p.height)
                                    .arg(p.bpc)
                                    .arg(p.file_size)
                                    .arg(p.content_crc)
                                    .toLatin1();
        md5.addData(page);
    }
    return md5.result();
}

void add_picture_pages(QPDF &pdf, const std::vector<PictureInfo> &pictures)
{
    auto encoder = std::make_shared<AheadEncoder>(pictures);
    auto buffer = std::make_shared<CopyBuffer>();
    for (size_t i = 0; i < pictures.size(); ++i)
        add_picture_page(pdf, pictures[i], encoder, buffer, i);
}

}  // namespace engine

}  // namespace epub2pdf

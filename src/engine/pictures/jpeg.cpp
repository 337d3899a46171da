#include "engine/pictures/jpeg.h"
#include "engine/failure.h"

#include "common/log.h"
#include "engine/pictures/picture_limits.h"

#include <QIODevice>

#include <libdeflate.h>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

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
                else
                    ++stray_;
                break;
            case State::MarkerFF: {
                const uchar b = p[i++];
                if (b == 0xFF)
                    break;  // fill byte
                if (b == 0x00) {
                    state_ = State::Marker;  // stray FF 00, skipped as well
                    stray_ += 2;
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
            case State::Entropy:
                i = skip_entropy(p, i, n);
                if (i < n) {
                    ++i;
                    state_ = State::EntropyFF;
                }
                break;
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
    // What a decoder reading the whole file complains of, as far as the
    // markers tell: the data ends before the end marker, or holds bytes
    // between segments that belong to none. Empty when nothing is amiss.
    QString complaint() const
    {
        if (state_ == State::Entropy || state_ == State::EntropyFF)
            return QStringLiteral("ends before its end marker (its last rows may be missing)");
        if (state_ != State::Done)
            return QStringLiteral("ends before its end marker");
        if (stray_ > 0)
            return QStringLiteral("has %1 stray bytes between its segments").arg(stray_);
        return QString();
    }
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

    // Entropy-coded data from `i`: the offset of its first 0xFF that may
    // begin a marker, or `n`. A stuffed byte (FF 00) or a restart marker
    // (FF D0 to FF D7) is passed over here, where it costs a comparison,
    // rather than through the states, which are a hot spot otherwise: such
    // pairs come every few hundred bytes. A 0xFF at the end of the data is
    // returned, for the next data to tell.
    static size_t skip_entropy(const uchar *p, size_t i, size_t n)
    {
        for (;;) {
            const void *ff = std::memchr(p + i, 0xFF, n - i);
            if (!ff)
                return n;
            const size_t at = size_t(static_cast<const uchar *>(ff) - p);
            if (at + 1 == n || (p[at + 1] != 0x00 && (p[at + 1] & 0xF8) != 0xD0))
                return at;
            i = at + 2;
        }
    }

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
    qint64 stray_ = 0;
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

    // Readers show such a picture, the way they show it here; it is not
    // passed over in silence.
    const QString complaint = skeleton.complaint();
    if (!complaint.isEmpty())
        warn(Failure{QString(), path, FailureKind::Other, QStringLiteral("The picture ") + complaint},
             QStringLiteral("copied as it is"));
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

}  // namespace

void probe_jpeg(PictureInfo &info, QIODevice &file)
{
    const QString &path = info.path;
    JpegSkeleton skeleton(path);
    std::vector<uchar> buf(static_cast<size_t>(READ_CHUNK));
    while (!skeleton.done()) {
        const qint64 got = file.read(reinterpret_cast<char *>(buf.data()), READ_CHUNK);
        if (got < 0)
            fail(FailureKind::CannotRead, path, file.errorString());
        if (got == 0)
            break;
        info.content_crc = quint32(libdeflate_crc32(info.content_crc, buf.data(), size_t(got)));
        skeleton.feed(buf.data(), size_t(got));
    }
    check_skeleton(info, skeleton);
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

}  // namespace engine

}  // namespace epub2pdf

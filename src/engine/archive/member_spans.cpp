/*
 * Finds where each member of a ZIP archive lies by walking its directory from the back of the
 * file. read_member_spans() looks for the end record, follows the ZIP64 records where the short
 * fields are full, then reads each directory entry and the local header that it points to. All
 * file access goes through the caller's `read_at`, and a failed read or wrong signature gives up
 * the whole result. first_overlapping_member() works on the finished spans alone.
 */
#include "engine/archive/member_spans.h"

#include <algorithm>
#include <numeric>

namespace epub2pdf {

namespace engine {

namespace {

// Built byte by byte, so neither the machine's byte order nor the alignment of `p` matters.
std::uint32_t le16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t le32(const unsigned char *p)
{
    return le16(p) | le16(p + 2) << 16;
}

std::uint64_t le64(const unsigned char *p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

}  // namespace

std::optional<std::vector<ZipSpan>> read_member_spans(std::uint64_t size, const ReadAt &read_at)
{
    // 22 bytes is the end record without a comment, the least that an archive can hold.
    if (size < 22)
        return std::nullopt;

    // End of central directory: the last signature within the largest
    // comment's reach of the end.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(size - tail_size, tail.data(), tail_size))
        return std::nullopt;
    long long eocd = -1;
    // Goes backwards, so the match nearest the end of the file wins.
    for (long long i = (long long)tail_size - 22; i >= 0; --i) {
        if (le32(&tail[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        return std::nullopt;
    // From an index in the tail to an offset in the file: for 100000 bytes the tail starts at
    // 34443, and a record at index 65535 lies at 99978.
    const std::uint64_t eocd_pos = size - tail_size + std::uint64_t(eocd);
    std::uint64_t count = le16(&tail[eocd + 10]);
    std::uint64_t cd_offset = le32(&tail[eocd + 16]);
    // Full 16 or 32-bit fields point to the ZIP64 record, reached through a 20-byte locator just
    // before the end record. Without a locator the short values stand, as 65535 can be a real
    // count.
    if (eocd_pos >= 20 && (count == 0xffff || cd_offset == 0xffffffffu)) {
        unsigned char locator[20];
        if (read_at(eocd_pos - 20, locator, 20) && le32(locator) == 0x07064b50) {
            unsigned char record[56];
            if (!read_at(le64(locator + 8), record, 56) || le32(record) != 0x06064b50)
                return std::nullopt;
            count = le64(record + 32);
            cd_offset = le64(record + 48);
        }
    }
    // Each entry takes at least 46 bytes, so 4600 bytes hold at most 100. This bounds the reserve
    // below before a declared count is believed.
    if (cd_offset >= size || count > size / 46)
        return std::nullopt;

    std::vector<ZipSpan> spans;
    spans.reserve(count);
    std::uint64_t pos = cd_offset;
    std::vector<unsigned char> extra;
    for (std::uint64_t k = 0; k < count; ++k) {
        unsigned char entry[46];
        if (!read_at(pos, entry, 46) || le32(entry) != 0x02014b50)
            return std::nullopt;
        const std::uint32_t method = le16(entry + 10);
        const std::uint32_t crc = le32(entry + 16);
        std::uint64_t comp = le32(entry + 20);
        std::uint64_t uncomp = le32(entry + 24);
        const std::uint32_t name_len = le16(entry + 28);
        const std::uint32_t extra_len = le16(entry + 30);
        const std::uint32_t comment_len = le16(entry + 32);
        std::uint64_t local = le32(entry + 42);
        if (uncomp == 0xffffffffu || comp == 0xffffffffu || local == 0xffffffffu) {
            // ZIP64 extended information: the 8-byte values present in the
            // order uncompressed size, compressed size, local offset.
            extra.resize(extra_len);
            if (extra_len && !read_at(pos + 46 + name_len, extra.data(), extra_len))
                return std::nullopt;
            for (std::uint32_t at = 0; at + 4 <= extra_len;) {
                const std::uint32_t id = le16(&extra[at]);
                const std::uint32_t len = le16(&extra[at + 2]);
                // A block that claims more than the extra data holds ends the search, before
                // anything past the buffer is read.
                if (at + 4 + len > extra_len)
                    break;
                if (id == 0x0001) {
                    std::uint32_t field = at + 4;
                    // Moves on only when a value is taken: if just the offset is marked, it is the
                    // first 8 bytes of the block, not the third value.
                    auto take = [&](std::uint64_t &value) {
                        if (field + 8 <= at + 4 + len) {
                            value = le64(&extra[field]);
                            field += 8;
                        }
                    };
                    if (uncomp == 0xffffffffu)
                        take(uncomp);
                    if (comp == 0xffffffffu)
                        take(comp);
                    if (local == 0xffffffffu)
                        take(local);
                    break;
                }
                at += 4 + len;
            }
        }
        unsigned char header[30];
        if (!read_at(local, header, 30) || le32(header) != 0x04034b50)
            return std::nullopt;
        // The local header has name and extra lengths of its own, which may differ from the
        // directory's. A header at 0 with a name of 8 and no extra data puts the data at 38; 20
        // packed bytes then end at 58.
        const std::uint64_t data = local + 30 + le16(header + 26) + le16(header + 28);
        spans.push_back({local, data, data + comp, uncomp, crc, method});
        pos += 46 + std::uint64_t(name_len) + extra_len + comment_len;
    }
    return spans;
}

// Sorted by start, neighbours are enough: if a span reaches into a later one, it also reaches into
// the one right after it. Spans 0 to 100 and 50 to 80 give 50 < 100, and the higher of the two
// indexes is returned. Spans that only touch do not overlap.
long long first_overlapping_member(const std::vector<ZipSpan> &spans)
{
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Equal starts fall back to the index, which keeps the result the same from run to run.
        return spans[a].begin != spans[b].begin ? spans[a].begin < spans[b].begin : a < b;
    });
    for (size_t k = 1; k < order.size(); ++k) {
        if (spans[order[k]].begin < spans[order[k - 1]].end)
            return (long long)std::max(order[k], order[k - 1]);
    }
    return -1;
}

}  // namespace engine

}  // namespace epub2pdf

// Where the members of a ZIP archive lie in the file, read from its central
// directory without a ZIP library: to tell a damaged or crafted archive whose
// members share or overlap their data, and to read a member's data by its
// offset. Free of Qt, so that the benchmarks' floor program reads archives
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace epub2pdf {

namespace engine {

// One central-directory entry and where its member lies.
struct ZipSpan {
    std::uint64_t begin = 0;  // offset of the member's local header
    std::uint64_t data = 0;   // offset of its packed data
    std::uint64_t end = 0;    // one past its packed data
    std::uint64_t size = 0;   // declared unpacked size
    std::uint32_t crc = 0;    // declared CRC-32 of the unpacked data
    std::uint32_t method = 0;  // 0 stored, 8 deflated
};

// Reads `size` bytes at `offset` of the archive into `out`; false when it
// cannot.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char *out, std::size_t size)>;

// The span of every central-directory entry of the archive of `file_size`
// bytes, in central-directory order (the order of libzip's member indexes).
// Nothing when the layout cannot be read (the archive is then left to the
// ZIP reader's own checks).
std::optional<std::vector<ZipSpan>> read_member_spans(std::uint64_t file_size, const ReadAt &read_at);

// Index of a member whose span overlaps another's, or -1 when none does.
long long first_overlapping_member(const std::vector<ZipSpan> &spans);

}  // namespace engine

}  // namespace epub2pdf

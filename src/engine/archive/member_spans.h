// Where the members of a ZIP archive lie in the file, read from its central
// directory, to tell a damaged or crafted archive whose members share or
// overlap their data.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace epub2pdf {

namespace engine {

struct ZipSpan {
    std::uint64_t begin = 0;  // offset of the member's local header
    std::uint64_t end = 0;    // one past its compressed data
};

// The byte span of every central-directory entry, in central-directory order
// (the order of libzip's member indexes). Empty when the layout cannot be
// read (the archive is then left to the ZIP reader's own checks).
std::optional<std::vector<ZipSpan>> zip_member_spans(const QString &path);

// Index of a member whose span overlaps another's, or -1 when none does.
long long first_overlapping_member(const std::vector<ZipSpan> &spans);

}  // namespace engine

}  // namespace epub2pdf

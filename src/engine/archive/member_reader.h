// Reading the book's archive: opening it, reading members whole with their
// declared size and CRC checked, writing a member's data out to its file.
#pragma once

#include "engine/archive/archive_member.h"

#include <QString>

#include <optional>

struct zip;
struct zip_stat;
struct libdeflate_decompressor;

namespace epub2pdf {

namespace engine {

// Opens the archive `infile` for reading. Throws std::runtime_error
// ("Cannot open <infile> as a ZIP archive: <why>") when it cannot.
zip *open_archive(const QString &infile);

// Members up to this size are read whole: stored ones as they are, deflated
// ones inflated in one call with libdeflate (about twice as fast as zlib's
// streaming, and its CRC-32 several times faster than zlib's). Larger
// members stream through libzip.
constexpr quint64 WHOLE_READ_MAX = quint64(8) << 20;

// The member at `index`, whose central-directory entry is `st`, when it can
// be read whole, else nothing.
std::optional<ArchiveMember> whole_member(const struct zip_stat &st, quint64 index, const QString &name);

// Reads members whole, checking their declared size and CRC as libzip's
// reader does; keeps its buffer and inflater from member to member. One per
// thread.
class MemberReader {
public:
    MemberReader();
    ~MemberReader();
    MemberReader(const MemberReader &) = delete;
    MemberReader &operator=(const MemberReader &) = delete;

    // The member's data in `out`. Throws std::runtime_error naming `infile`
    // and the member when it cannot be read or fails a check.
    void read(zip *za, const ArchiveMember &m, const QString &infile, ByteVector &out);

    // Bytes its buffer holds.
    size_t held() const { return packed_.capacity(); }

private:
    ByteVector packed_;
    libdeflate_decompressor *inflater_ = nullptr;
};

// Writes the unpacked data of `m` to `target`; failures name the member, the
// book `infile` and the file.
void write_member_file(const ArchiveMember &m, const QString &infile, const QString &target, const ByteVector &data);

}  // namespace engine

}  // namespace epub2pdf

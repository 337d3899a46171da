// Reading the book's archive: opening it, reading members whole with their
// declared size and CRC checked, writing a member's data out to its file.
#pragma once

#include "engine/archive/archive_member.h"
#include "engine/archive/member_spans.h"
#include "engine/bytes.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QFile;
struct zip;
struct zip_stat;
struct libdeflate_decompressor;

namespace epub2pdf {

namespace engine {

// Opens the archive `infile` for reading. Throws std::runtime_error
// ("Cannot open <infile> as a ZIP archive: <why>") when it cannot.
zip *open_archive(const QString &infile);

// The spans of the members of the archive `infile` (read_member_spans), or
// nothing when the file or its layout cannot be read.
std::optional<std::vector<ZipSpan>> zip_member_spans(const QString &infile);

// Members up to this size are read whole: stored ones as they are, deflated
// ones inflated in one call with libdeflate (about twice as fast as zlib's
// streaming, and its CRC-32 several times faster than zlib's). Larger
// members stream through libzip.
constexpr quint64 WHOLE_READ_MAX = quint64(8) << 20;

// The member at `index`, whose central-directory entry is `st`, when it can
// be read whole, else nothing. With its `span` (whose packed size must agree
// with `st`) it is read straight from the file at its offset.
std::optional<ArchiveMember> whole_member(const struct zip_stat &st, quint64 index, const QString &name,
                                          const ZipSpan *span = nullptr);

// Reads members whole, checking their declared size and CRC as libzip's
// reader does; keeps its buffer, inflater and file from member to member.
// A member whose offset is known is read from the file in one piece, its
// CRC computed once, here; others through libzip. One per thread.
class MemberReader {
public:
    MemberReader();
    ~MemberReader();
    MemberReader(const MemberReader &) = delete;
    MemberReader &operator=(const MemberReader &) = delete;

    // Reads the member's data into `out` and returns its length. `za` is
    // used only for a member without an offset. Throws std::runtime_error
    // naming `infile` and the member when it cannot be read or fails a
    // check.
    size_t read(zip *za, const ArchiveMember &m, const QString &infile, Bytes &out);

    // `size` bytes of the stored member `m`, whose offset is known, from
    // `from` on, read from the file; false when they cannot be read.
    bool read_stored_part(const ArchiveMember &m, const QString &infile, quint64 from, uchar *dst, size_t size);

    // Bytes its buffer holds.
    size_t held() const { return packed_.capacity(); }

private:
    void read_packed(zip *za, const ArchiveMember &m, const QString &infile, uchar *dst);

    Bytes packed_;
    libdeflate_decompressor *inflater_ = nullptr;
    std::unique_ptr<QFile> archive_;  // the archive, for members read at their offset
};

// Writes the `size` unpacked bytes of `m` at `data` to `target`; failures
// name the member, the book `infile` and the file.
void write_member_file(const ArchiveMember &m, const QString &infile, const QString &target, const uchar *data,
                       size_t size);

}  // namespace engine

}  // namespace epub2pdf

// Unpacking a book's archive into its temporary folder, within limits
// whatever the archive claims; JPEG pictures may stay in the archive.
#pragma once

#include <QString>
#include <QtGlobal>

namespace epub2pdf {

namespace engine {

class ArchivePictures;

// A ZIP member name made safe to unpack: separators unified to "/", a drive
// ("C:"), leading separators and "." and ".." steps dropped. Empty when
// nothing is left.
QString safe_member_path(const QString &name);

// Limits of unpacking, whatever the archive claims. The temporary folder of
// a book of S bytes holds at most min(64 MiB + 20 S, 16 GiB): a picture book
// unpacks to about its own size, a text book to a few times it. A member
// above 64 MiB unpacked may be packed at most 200 to 1 (pictures barely
// pack; a larger ratio is a bomb). At most 200,000 members.
constexpr quint64 UNPACK_BASE_BUDGET = 64ull << 20;
constexpr quint64 UNPACK_BUDGET_FACTOR = 20;
constexpr quint64 UNPACK_MAX_TOTAL = 16ull << 30;
constexpr quint64 UNPACK_RATIO_FROM = 64ull << 20;
constexpr quint64 UNPACK_MAX_RATIO = 200;
constexpr quint64 UNPACK_MAX_MEMBERS = 200000;

// Bytes that the members of an archive of `archive_size` bytes may unpack to.
quint64 unpack_budget(qint64 archive_size);

// Unpacks every member of the ZIP archive `infile` below `folder`, keeping
// the folder structure. Throws std::runtime_error when the archive or a
// member cannot be read or written, when members overlap, when a member's
// data runs past its declared size, when two members' names differ only in
// case (or Unicode normalisation), or when the limits above are passed.
// With `pictures`, the JPEG pictures among the members (by name) that can
// be read whole stay in the archive and are added there instead.
void unpack_epub(const QString &infile, const QString &folder, ArchivePictures *pictures = nullptr);

}  // namespace engine

}  // namespace epub2pdf

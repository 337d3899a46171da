// Reading archive members whole, and the picture members of a book that stay
// in its archive while it converts: a JPEG page is read from the archive
// while its PDF page is written, never unpacked into the temporary folder.
#pragma once

#include "engine/image_pages.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

struct zip;
struct zip_stat;
struct libdeflate_decompressor;

namespace epub2pdf {

namespace engine {

// Allocates without initialising: a vector of bytes that is resized before
// it is written over is then never cleared first.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U> &) noexcept {}
    template <class U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteVector = std::vector<char, NoInitAllocator<char>>;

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

// JPEG members left in the archive by unpacking, by the path their file
// would have had. Filled from the unpacking threads, then used by the
// conversion's thread and the PDF writer's helpers.
class ArchivePictures {
public:
    explicit ArchivePictures(const QString &infile);
    ~ArchivePictures();
    ArchivePictures(const ArchivePictures &) = delete;
    ArchivePictures &operator=(const ArchivePictures &) = delete;

    // Reads the start of `m`, whose file would be `target`, through `za`:
    // a JPEG whose header reads well stays in the archive (true); anything
    // else is left to be unpacked (false).
    bool add(zip *za, const QString &target, const ArchiveMember &m);

    bool contains(const QString &path) const;
    // Declared size of the member at `path` (contains() must hold).
    qint64 size(const QString &path) const;
    // MD5 of the member's data in hex, as getFileMd5 gives it for a file.
    QString md5(const QString &path) const;

    // probe_picture's result for the member at `path` (contains() must
    // hold), but for the check of the JPEG's scans, which load() makes.
    PictureInfo probe(const QString &path) const;

    // Writes every member still in the archive to its file.
    void write_out_all();

    // The whole data of a picture from probe() in `out`, checked in full as
    // probe_picture checks a file.
    void load(const PictureInfo &picture, MemberReader &reader, ByteVector &out) const;

private:
    struct Entry {
        ArchiveMember member;
        PictureInfo header;
    };

    zip *acquire() const;
    void release(zip *za) const;
    void read(const ArchiveMember &m, MemberReader &reader, ByteVector &out) const;
    void write_out(const QString &path, const ArchiveMember &m) const;

    QString infile_;
    mutable std::mutex mutex_;
    QHash<QString, Entry> entries_;  // by cleaned path
    mutable std::vector<zip *> handles_;  // open and unused
};

// While it lives, join_ref on this thread counts the pictures left in
// `pictures` as files that are there.
class ArchiveScope {
public:
    explicit ArchiveScope(const ArchivePictures *pictures);
    ~ArchiveScope();
    ArchiveScope(const ArchiveScope &) = delete;
    ArchiveScope &operator=(const ArchiveScope &) = delete;

    static const ArchivePictures *current();

private:
    const ArchivePictures *previous_;
};

}  // namespace engine

}  // namespace epub2pdf

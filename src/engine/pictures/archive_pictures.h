// The JPEG pictures of a book that stay in its archive while it converts:
// a page's JPEG is read from the archive while its PDF page is written.
#pragma once

#include "engine/archive/archive_member.h"
#include "engine/bytes.h"
#include "engine/pictures/picture_info.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

struct zip;

namespace epub2pdf {

namespace engine {

class MemberReader;

// JPEG members left in the archive by unpacking, by the path their file
// would have had. Filled from the unpacking threads, then used by the
// conversion's thread and the PDF writer's helpers.
class ArchivePictures {
public:
    explicit ArchivePictures(const QString &infile);
    ~ArchivePictures();
    ArchivePictures(const ArchivePictures &) = delete;
    ArchivePictures &operator=(const ArchivePictures &) = delete;

    // Reads the start of `m`, whose file would be `target`, through `za`
    // (stored data at a known offset through `reader`, straight from the
    // file): a JPEG whose header reads well stays in the archive (true);
    // anything else is left to be unpacked (false).
    bool add(zip *za, const QString &target, const ArchiveMember &m, MemberReader *reader = nullptr);
    // The same for a stored member of another kind of archive whose whole
    // data, `size` bytes, has been read into `data` (m.data_at, m.crc and
    // m.size describe where it lies in the file and what it holds).
    bool add_read(const QString &target, const ArchiveMember &m, const uchar *data, size_t size);
    // The same for a stored member whose data is read here from the file at
    // m.data_at (its start only, for the header).
    bool add_stored(const QString &target, const ArchiveMember &m);

    bool contains(const QString &path) const;
    // Leaves out the member at `path` (a later member of that name replaces it).
    void forget(const QString &path);
    // The paths of every member left in the archive, in no fixed order.
    QStringList paths() const;

    // Records that the member whose file is `target` was unpacked there,
    // with its declared size and CRC-32 (checked while it was unpacked).
    void note_unpacked(const QString &target, quint64 size, quint32 crc);
    // The size and CRC-32 of the content at `path`, as the archive's central
    // directory declares them: a member left in the archive, or one whose
    // file unpacking wrote. False when the archive does not tell (a file
    // the conversion did not unpack).
    bool size_and_crc(const QString &path, quint64 &size, quint32 &crc) const;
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
    // probe_picture checks a file; returns its length.
    size_t load(const PictureInfo &picture, MemberReader &reader, Bytes &out) const;

private:
    struct Entry {
        ArchiveMember member;
        PictureInfo header;
    };

    void keep(const QString &target, const ArchiveMember &m, PictureInfo info);
    zip *acquire() const;
    void release(zip *za) const;
    size_t read(const ArchiveMember &m, MemberReader &reader, Bytes &out) const;
    void write_out(const QString &path, const ArchiveMember &m) const;

    QString infile_;
    mutable std::mutex mutex_;
    QHash<QString, Entry> entries_;  // by cleaned path
    QHash<QString, std::pair<quint64, quint32>> unpacked_;  // by cleaned path: size, CRC-32
    mutable std::vector<zip *> handles_;  // open and unused
};

}  // namespace engine

}  // namespace epub2pdf

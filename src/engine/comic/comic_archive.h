// Reading comic archives: their kind told by content, and the archives that
// are no ZIP (RAR, 7-Zip, tar) read through libarchive, within the limits
// that EPUB archives have.
#pragma once

#include "engine/comic/archive_headers.h"
#include "engine/failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct archive;
struct archive_entry;

namespace epub2pdf {

namespace engine {

class ArchivePictures;

// The kind of the file `infile` (Other when it cannot be read: opening it
// then says why).
ComicKind comic_kind(const QString &infile);
// "ZIP", "RAR", "7-Zip", "tar": in messages.
const char *comic_kind_name(ComicKind kind);

// One regular member of an archive read by ComicReader.
struct ComicEntry {
    QString name;  // as the archive gives it
    QString rel;   // safe_member_path of it; never empty
    qint64 size = -1;  // declared size, -1 when the archive does not tell
    int index = 0;  // among the regular members, from 0
    bool sparse = false;  // a tar member with holes: its data is not all in the file
};

// Walks the members of a RAR, 7-Zip or tar archive in their order, one
// pass, through libarchive. Folders are passed over; links are passed over
// with a warning in the log (never followed nor made); names are made safe
// (safe_member_path) and members without one are passed over. Failures
// throw ConversionFailure naming the archive and, where there is one, the
// member as the archive names it: an archive that cannot be opened or read,
// an encrypted member or header (PasswordNeeded), more than
// UNPACK_MAX_MEMBERS members, members whose data runs past what they
// declare.
class ComicReader {
public:
    explicit ComicReader(const QString &infile);
    ~ComicReader();
    ComicReader(const ComicReader &) = delete;
    ComicReader &operator=(const ComicReader &) = delete;

    // The next regular member, false at the end.
    bool next(ComicEntry &entry);
    // Reads the current member's data in pieces, each handed to `sink`, at
    // most `limit` bytes in all (more throws, naming `why` as the limit).
    // Returns the bytes read.
    qint64 read(const std::function<void(const char *data, size_t size)> &sink, qint64 limit, const QString &why);
    // The current member's data whole, at most `limit` bytes.
    QByteArray read_all(qint64 limit);

    // Bytes of the archive file that the reader has consumed so far, and
    // whether the file is read as it is (no gzip, bzip2 or xz around it):
    // then a stored member's data lies in the file between the positions
    // before and after it is read.
    qint64 file_position() const;
    bool unfiltered() const;
    // Where the current member's header starts in the file (as libarchive
    // tells it), whether the archive is RAR 4, and passing over the current
    // member's data without reading it (a seek where the data is stored).
    qint64 header_position() const;
    bool is_rar4() const;
    bool is_rar5() const;
    bool is_tar() const;
    bool is_seven_zip() const;
    // The current member's place among all the archive's items (folders
    // and links too), from 0.
    int item_index() const { return members_ - 1; }
    void skip_data();

private:
    // Fails as `kind` about `member` (none: the archive) with libarchive's
    // words on what it could not read, after `where` when given; as
    // PasswordNeeded when they are about encryption.
    [[noreturn]] void fail_here(FailureKind kind, const QString &member, const QString &where = QString()) const;

    QString infile_;
    archive *a_ = nullptr;
    ComicEntry current_;
    int members_ = 0;
};

// Unpacks every regular member of the RAR, 7-Zip or tar archive `infile`
// below `folder` (refusing a volume of a multi-volume RAR archive, whose
// members run on into files not given), keeping its folders, within the limits of unpack_epub: at
// most UNPACK_MAX_MEMBERS members, at most unpack_budget() bytes in all,
// two names that differ only in case refused; a name given twice is the
// later member's. Throws ConversionFailure naming the archive (and the
// member) on any failure (ArchiveVolume for a volume); checks the cancellation flag between members and
// while they are written.
// With `pictures`, a JPEG member stored as it is (at most WHOLE_READ_MAX
// bytes) stays in the archive instead: the PDF writer reads it from there,
// its CRC-32 checked. Its place and CRC-32 come from its RAR file header or
// the 7-Zip archive's header without reading it; a tar member is passed
// over and its CRC-32 read from the file; any other is read once here and
// found in the file at its place.
void unpack_comic_archive(const QString &infile, const QString &folder, ArchivePictures *pictures = nullptr);

// Refuses a ZIP comic archive with an encrypted member before anything of it
// is unpacked (PasswordNeeded, naming the archive and the member).
void refuse_encrypted_zip(const QString &infile);

}  // namespace engine

}  // namespace epub2pdf

#include "engine/comic/comic_archive.h"

#include "common/file_paths.h"
#include "common/log.h"
#include "common/platform.h"
#include "engine/archive/archive_member.h"
#include "engine/archive/member_reader.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/unpack.h"
#include "engine/failure.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

// Bytes handed to libarchive's reader at a time, and read out of a member
// at a time.
constexpr size_t READ_BLOCK = size_t(1) << 20;
// The same for RAR and tar archives, whose stored members are passed over by
// a seek: every header after one is read in a block of its own.
constexpr size_t HEADER_BLOCK = size_t(64) << 10;

QString entry_name(archive_entry *entry)
{
    // The UTF-8 form where the archive or the locale gives one; the raw
    // bytes, as UTF-8 text, otherwise.
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(entry);
    return QString::fromUtf8(raw ? raw : "");
}

}  // namespace

ComicKind comic_kind(const QString &infile)
{
    QFile file(infile);
    if (!file.open(QIODevice::ReadOnly))
        return ComicKind::Other;
    return comic_kind_of(file.read(8));
}

const char *comic_kind_name(ComicKind kind)
{
    switch (kind) {
    case ComicKind::Zip:
        return "ZIP";
    case ComicKind::Rar:
        return "RAR";
    case ComicKind::SevenZip:
        return "7-Zip";
    case ComicKind::Other:
        break;
    }
    return "tar";
}

ComicReader::ComicReader(const QString &infile) : infile_(infile), a_(archive_read_new())
{
    if (!a_)
        fail(Failure{infile, QString(), FailureKind::Other, QStringLiteral("Out of memory")});
    // Only the kinds of comic archives, never the formats libarchive reads
    // besides (ISO images, cpio, ar, ...): a file is read as what its
    // extension promises a reader of comics.
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_7zip(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_format_zip(a_);
    archive_read_support_filter_gzip(a_);
    archive_read_support_filter_bzip2(a_);
    archive_read_support_filter_xz(a_);
    const size_t block = comic_kind(infile) == ComicKind::SevenZip ? READ_BLOCK : HEADER_BLOCK;
    // Windows: the path as wide text (the narrow call takes the ANSI code
    // page); elsewhere the file system's bytes.
    const int opened =
        ON_WINDOWS ? archive_read_open_filename_w(a_, reinterpret_cast<const wchar_t *>(infile.utf16()), block)
                   : archive_read_open_filename(a_, path_bytes(infile).constData(), block);
    if (opened != ARCHIVE_OK) {
        const QString why = QString::fromUtf8(archive_error_string(a_) ? archive_error_string(a_) : "unknown failure");
        archive_read_free(a_);
        a_ = nullptr;
        // A file that cannot be opened at all: the system's words (those of
        // libarchive name the file, which the text names already).
        QFile file(infile);
        if (!file.open(QIODevice::ReadOnly))
            fail(Failure{infile, QString(), FailureKind::CannotOpen, file.errorString()});
        // A file that begins as a RAR or 7-Zip archive does is one, damaged;
        // anything else is no comic archive at all.
        if (comic_kind(infile) == ComicKind::Other)
            fail(Failure{infile, QString(), FailureKind::CannotOpen,
                         "not a comic archive (ZIP, RAR, 7-Zip or tar): " + why});
        fail(Failure{infile, QString(), FailureKind::DamagedArchive, why});
    }
}

ComicReader::~ComicReader()
{
    if (a_)
        archive_read_free(a_);
}

void ComicReader::fail_here(FailureKind kind, const QString &member, const QString &where) const
{
    // libarchive does not always say why: the lead-in says it then.
    const QString why = QString::fromUtf8(archive_error_string(a_) ? archive_error_string(a_) : "");
    if (archive_read_has_encrypted_entries(a_) > 0 || why.contains(QLatin1String("ncrypt")))
        fail(Failure{infile_, member, FailureKind::PasswordNeeded, why});
    fail(Failure{infile_, member, kind, where.isEmpty() || why.isEmpty() ? where + why : where + ": " + why});
}

bool ComicReader::next(ComicEntry &entry)
{
    for (;;) {
        check_cancel();
        archive_entry *e = nullptr;
        const int got = archive_read_next_header(a_, &e);
        if (got == ARCHIVE_EOF)
            return false;
        if (got < ARCHIVE_WARN)
            // A header that cannot be read: a file that begins as the
            // archive does, then is none (cut short, changed).
            fail_here(FailureKind::DamagedArchive, QString(),
                      members_ == 0 ? QString() : "the member after " + current_.name);
        ++members_;
        if (quint64(members_) > UNPACK_MAX_MEMBERS)
            fail(Failure{infile_, QString(), FailureKind::CannotUnpack,
                         "the archive has more than " + QString::number(UNPACK_MAX_MEMBERS) + " members"});
        const QString name = entry_name(e);
        if (archive_entry_is_encrypted(e))
            fail(Failure{infile_, name, FailureKind::PasswordNeeded, QString()});
        const bool link = archive_entry_hardlink(e) != nullptr || archive_entry_filetype(e) == AE_IFLNK;
        if (link) {
            warn(Failure{infile_, name, FailureKind::Other, QStringLiteral("a link, not a picture")},
                 QStringLiteral("passed over"));
            continue;
        }
        if (archive_entry_filetype(e) != AE_IFREG)
            continue;
        const QString rel = safe_member_path(name);
        if (rel.isEmpty())
            continue;
        current_.name = name;
        current_.rel = rel;
        current_.size = archive_entry_size_is_set(e) ? qint64(archive_entry_size(e)) : -1;
        current_.sparse = archive_entry_sparse_count(e) > 0;
        entry = current_;
        ++current_.index;
        entry.index = current_.index - 1;
        return true;
    }
}

qint64 ComicReader::read(const std::function<void(const char *, size_t)> &sink, qint64 limit, const QString &why)
{
    // The reader's own blocks, without a copy; the gaps of a sparse member
    // read as zeros.
    static const std::vector<char> zeros(64 * 1024, '\0');
    qint64 done = 0;
    const auto take = [&](const char *data, size_t size) {
        done += qint64(size);
        if (done > limit)
            fail(Failure{infile_, current_.name, FailureKind::CannotUnpack, "goes past " + why});
        if (current_.size >= 0 && done > current_.size)
            fail(Failure{infile_, current_.name, FailureKind::DamagedArchive,
                         "holds more data than its declared " + QString::number(current_.size) + " bytes"});
        sink(data, size);
    };
    for (;;) {
        check_cancel();
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int got = archive_read_data_block(a_, &block, &size, &offset);
        if (got == ARCHIVE_EOF)
            break;
        if (got < ARCHIVE_WARN)
            fail_here(FailureKind::CannotUnpack, current_.name);
        if (offset < done)
            fail(Failure{infile_, current_.name, FailureKind::DamagedArchive,
                         QStringLiteral("goes back over its own data")});
        while (done < offset)
            take(zeros.data(), size_t(std::min<qint64>(offset - done, qint64(zeros.size()))));
        if (size > 0)
            take(static_cast<const char *>(block), size);
    }
    return done;
}

qint64 ComicReader::header_position() const
{
    return qint64(archive_read_header_position(a_));
}

bool ComicReader::is_rar4() const
{
    return archive_format(a_) == ARCHIVE_FORMAT_RAR;
}

bool ComicReader::is_rar5() const
{
    return archive_format(a_) == ARCHIVE_FORMAT_RAR_V5;
}

bool ComicReader::is_seven_zip() const
{
    return archive_format(a_) == ARCHIVE_FORMAT_7ZIP;
}

bool ComicReader::is_tar() const
{
    return (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
}

void ComicReader::skip_data()
{
    if (archive_read_data_skip(a_) < ARCHIVE_WARN)
        fail_here(FailureKind::CannotUnpack, current_.name);
}

qint64 ComicReader::file_position() const
{
    return qint64(archive_filter_bytes(a_, -1));
}

bool ComicReader::unfiltered() const
{
    return archive_filter_count(a_) == 1 && archive_filter_code(a_, 0) == ARCHIVE_FILTER_NONE;
}

QByteArray ComicReader::read_all(qint64 limit)
{
    QByteArray bytes;
    read([&](const char *data, size_t size) { bytes.append(data, qsizetype(size)); }, limit,
         QString::number(limit) + " bytes");
    return bytes;
}

namespace {

// True when the `size` bytes at `data` are those of the file at `offset`:
// their first and last pieces are compared (the whole is checked by its
// CRC-32 when the PDF writer reads it).
// The first and last bytes of a member compared with the file's.
constexpr size_t EDGE_PIECE = 4096;

bool lies_at(QFile &file, qint64 offset, const uchar *data, size_t size)
{
    const size_t piece = std::min<size_t>(size, EDGE_PIECE);
    for (const size_t from : {size_t(0), size - piece}) {
        if (!file.seek(offset + qint64(from)))
            return false;
        const QByteArray got = file.read(qint64(piece));
        if (got.size() != qint64(piece) || std::memcmp(got.constData(), data + from, piece) != 0)
            return false;
    }
    return true;
}

// A stored JPEG whose data lies in the archive file as it is, its CRC-32
// not known yet.
struct InFile {
    QString target;  // empty: replaced by a later member of its name
    ArchiveMember m;
    bool crc_known = false;  // from the archive's header
    bool kept = false;  // stays in the archive
};

// Bytes of a 7-Zip header read at most: far more than the items that
// unpacking takes need.
constexpr quint64 SEVEN_ZIP_HEADER_MAX = quint64(16) << 20;

// The items of the 7-Zip archive open in `file` (none when its header is
// not read here).
std::vector<SevenZipItem> read_seven_zip_items(QFile &file)
{
    if (!file.isOpen() || !file.seek(0))
        return {};
    const QByteArray signature = file.read(32);
    quint64 at = 0, size = 0;
    if (!seven_zip_header_place(signature, at, size) || size > SEVEN_ZIP_HEADER_MAX ||
        at + size > quint64(file.size()) || !file.seek(qint64(at)))
        return {};
    return seven_zip_items(signature, file.read(qint64(size)));
}

// Reads the data of `members` from the file, a few members at a time on
// threads of their own, for their CRC-32, and keeps those whose JPEG
// header reads well in the archive (`kept`).
void keep_in_file(const QString &infile, std::vector<InFile> &members, ArchivePictures &pictures)
{
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        QFile file(infile);
        if (!file.open(QIODevice::ReadOnly))
            return;
        std::vector<char> block(READ_BLOCK);
        for (size_t i; (i = next++) < members.size();) {
            InFile &f = members[i];
            if (f.target.isEmpty())
                continue;
            if (f.crc_known) {
                try {
                    f.kept = pictures.add_stored(f.target, f.m);
                } catch (...) {
                    f.kept = false;
                }
                continue;
            }
            if (!file.seek(qint64(f.m.data_at)))
                continue;
            quint32 crc = 0;
            quint64 at = 0;
            while (at < f.m.size) {
                const qint64 n = qint64(std::min<quint64>(block.size(), f.m.size - at));
                if (file.read(block.data(), n) != n)
                    break;
                crc = quint32(libdeflate_crc32(crc, block.data(), size_t(n)));
                at += quint64(n);
            }
            if (at < f.m.size)
                continue;
            f.m.crc = crc;
            try {
                f.kept = pictures.add_stored(f.target, f.m);
            } catch (...) {
                f.kept = false;  // unpacked below, where what is wrong is told
            }
        }
    };
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), members.size() / 16 + 1});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
}

}  // namespace

void unpack_comic_archive(const QString &infile, const QString &folder, ArchivePictures *pictures)
{
    {
        QFile file(infile);
        if (file.open(QIODevice::ReadOnly) && is_rar_volume(file.read(64)))
            fail(Failure{infile, QString(), FailureKind::ArchiveVolume, QString()});
    }
    ComicReader reader(infile);
    const QDir root(folder);
    const quint64 budget = unpack_budget(QFileInfo(infile).size());
    quint64 total = 0;
    QHash<QString, QString> by_folded;
    std::vector<char> whole_data;  // the JPEG read whole, its room kept from member to member
    std::vector<char> last_piece;  // the last bytes of a JPEG read in passing
    bool streaming = true;  // JPEGs whose data is the file's are read in passing
    std::vector<InFile> in_file_members;  // JPEGs whose data lies in the file
    QHash<QString, size_t> pending_by_target;  // their places there, by cleaned path
    const qint64 archive_size = QFileInfo(infile).size();
    bool seven_zip_read = false;  // the 7-Zip header's items, read at the first member
    std::vector<SevenZipItem> seven_zip;
    QFile archive_file(infile);
    ComicEntry entry;
    while (reader.next(entry)) {
        // Same rule as for EPUB archives: names that one file system folds
        // to one file would swap a page for another there.
        const QString folded = folded_name(entry.rel);
        if (const auto seen = by_folded.constFind(folded); seen != by_folded.cend() && *seen != entry.rel)
            fail(Failure{infile, QString(), FailureKind::DamagedArchive,
                         "members " + *seen + " and " + entry.rel + " differ only in case and would overwrite each other"});
        by_folded.insert(folded, entry.rel);
        if (entry.size >= 0 && total + quint64(entry.size) > budget)
            fail(Failure{infile, QString(), FailureKind::CannotUnpack,
                         "its members declare more than " + QString::number(budget) +
                             " bytes unpacked, the limit for a book of " + QString::number(QFileInfo(infile).size()) +
                             " bytes"});
        const QString target = root.filePath(entry.rel);
        const QString parent = QFileInfo(entry.rel).path();
        if (parent != QLatin1String(".") && !root.mkpath(parent))
            fail(Failure{infile, entry.name, FailureKind::CannotUnpack, "cannot make the folder " + parent});
        if (QFileInfo(target).isDir())
            fail(Failure{infile, entry.name, FailureKind::CannotUnpack,
                         entry.rel + " is a folder of the archive too, not only a file"});
        // A later member of a name replaces an earlier one, wherever that is.
        if (pictures)
            pictures->forget(target);
        if (const auto it = pending_by_target.constFind(QDir::cleanPath(target)); it != pending_by_target.cend()) {
            in_file_members[*it].target.clear();
            pending_by_target.erase(it);
        }
        // A stored JPEG of a RAR archive is not read here at all: its
        // header says where its data lies and what its CRC-32 is, which the
        // PDF writer checks as it reads the data from there.
        if (pictures && (reader.is_rar4() || reader.is_rar5()) && reader.unfiltered() && entry.size > 0 &&
            quint64(entry.size) <= WHOLE_READ_MAX && is_picture_group_name(entry.rel) &&
            total + quint64(entry.size) <= budget) {
            if (!archive_file.isOpen())
                archive_file.open(QIODevice::ReadOnly);
            const bool rar5 = reader.is_rar5();
            qint64 header = reader.header_position();
            if (header == 0 && archive_file.isOpen() && archive_file.seek(0)) {
                // libarchive gives the first member's header as the archive's
                // start: it follows the marker and the main header.
                const QByteArray start = archive_file.read(32);
                if (!rar5 && start.size() >= 14 && uchar(start.at(9)) == 0x73) {
                    header = 7 + (qint64(uchar(start.at(12))) | qint64(uchar(start.at(13))) << 8);
                } else if (rar5 && start.size() >= 14) {
                    qint64 size = 0;
                    int at = 12;
                    for (int shift = 0; at < start.size() && shift < 28; shift += 7) {
                        const uchar b = uchar(start.at(at++));
                        size |= qint64(b & 0x7f) << shift;
                        if (!(b & 0x80))
                            break;
                    }
                    header = at + size;
                }
            }
            std::optional<RarStored> stored;
            if (archive_file.isOpen() && header > 0 && archive_file.seek(header)) {
                const QByteArray head = archive_file.read(1024);
                stored = rar5 ? rar5_stored_member(head) : rar4_stored_member(head);
            }
            if (stored && stored->size == quint64(entry.size) && header + stored->data_from == reader.file_position()) {
                ArchiveMember m;
                m.name = entry.name;
                m.size = m.packed = stored->size;
                m.crc = stored->crc;
                m.stored = true;
                m.data_at = quint64(header + stored->data_from);
                QFile::remove(target);
                if (pictures->add_stored(target, m)) {
                    reader.skip_data();
                    total += m.size;
                    continue;
                }
            }
        }
        const bool whole = pictures && reader.unfiltered() && entry.size > 0 &&
                           quint64(entry.size) <= WHOLE_READ_MAX && is_picture_group_name(entry.rel) &&
                           total + quint64(entry.size) <= budget;
        if (whole) {
            const qint64 start = reader.file_position();
            if (!archive_file.isOpen())
                archive_file.open(QIODevice::ReadOnly);
            const size_t piece = size_t(std::min<qint64>(entry.size, qint64(EDGE_PIECE)));
            // A stored member of a 7-Zip archive: its header says where its
            // data lies and what its CRC-32 is, which the PDF writer checks
            // as it reads the data from there.
            const SevenZipItem *item = nullptr;
            if (streaming && reader.is_seven_zip()) {
                if (!seven_zip_read) {
                    seven_zip_read = true;
                    seven_zip = read_seven_zip_items(archive_file);
                }
                const int i = reader.item_index();
                if (i >= 0 && size_t(i) < seven_zip.size() && seven_zip[size_t(i)].stored &&
                    seven_zip[size_t(i)].size == quint64(entry.size) &&
                    seven_zip[size_t(i)].data_at + quint64(entry.size) <= quint64(archive_size))
                    item = &seven_zip[size_t(i)];
            }
            const qint64 first_at = item ? qint64(item->data_at) : start;
            QByteArray first;
            if (streaming && first_at > 0 && archive_file.isOpen() && archive_file.seek(first_at))
                first = archive_file.read(qint64(piece));
            // A JPEG begins FF D8 FF: anything else is no picture that stays.
            bool in_file = first.size() == qsizetype(piece) && first.startsWith("\xff\xd8\xff");
            const auto keep = [&](qint64 size, bool crc_known, quint32 crc) {
                ArchiveMember m;
                m.name = entry.name;
                m.size = m.packed = quint64(size);
                m.crc = crc;
                m.stored = true;
                m.data_at = quint64(first_at);
                QFile::remove(target);
                pending_by_target.insert(QDir::cleanPath(target), in_file_members.size());
                in_file_members.push_back(InFile{target, m, crc_known});
                total += quint64(size);
            };
            if (item && in_file) {
                reader.skip_data();
                keep(entry.size, true, item->crc);
                continue;
            }
            // A tar member's data follows its header in the file, padded to
            // the next 512-byte block: it is passed over here, not read.
            const qint64 padded = (entry.size + 511) / 512 * 512;
            if (in_file && reader.is_tar() && !entry.sparse && start + padded <= archive_size) {
                reader.skip_data();
                if (reader.file_position() == start + padded) {
                    keep(entry.size, false, 0);
                    continue;
                }
                fail(Failure{infile, entry.name, FailureKind::DamagedArchive,
                             QStringLiteral("its data does not lie where its header says")});
            }
            // Any other JPEG is read once. While its first bytes are the
            // file's at the reader's place, they are not kept, only its last
            // piece, and the picture stays in the archive; otherwise (data
            // that is unpacked, or not the file's) it is read whole and
            // written out from the memory it is in.
            size_t done = 0;
            whole_data.clear();
            last_piece.clear();
            reader.read(
                [&](const char *data, size_t size) {
                    if (in_file && done < piece) {
                        const size_t n = std::min(size, piece - done);
                        in_file = std::memcmp(data, first.constData() + done, n) == 0;
                        if (!in_file)
                            whole_data.assign(first.constData(), first.constData() + done);
                    }
                    if (!in_file) {
                        whole_data.insert(whole_data.end(), data, data + size);
                    } else if (size >= piece) {
                        last_piece.assign(data + size - piece, data + size);
                    } else {
                        last_piece.insert(last_piece.end(), data, data + size);
                        if (last_piece.size() > piece)
                            last_piece.erase(last_piece.begin(), last_piece.end() - qsizetype(piece));
                    }
                    done += size;
                },
                entry.size, QString::number(entry.size) + " bytes");
            const qint64 end = reader.file_position();
            // The reader has consumed the stored data, and at most the
            // padding to the next 512-byte block after it (tar).
            const auto consumed = [&](qint64 size) {
                return size == entry.size && end - start >= size && end - start < size + 512;
            };
            if (in_file) {
                if (consumed(qint64(done)) &&
                    lies_at(archive_file, start + qint64(done - piece), reinterpret_cast<const uchar *>(last_piece.data()),
                            piece)) {
                    keep(qint64(done), false, 0);
                    continue;
                }
                // Rare (a member whose data is not the file's after all): the
                // member is read again, from the archive's start, and the
                // archive's later JPEGs are read whole, so that this happens
                // once at most.
                streaming = false;
                whole_data.clear();
                ComicReader again(infile);
                ComicEntry e;
                bool found = false;
                while (!found && again.next(e))
                    found = e.index == entry.index;
                if (found)
                    again.read(
                        [&](const char *data, size_t size) { whole_data.insert(whole_data.end(), data, data + size); },
                        entry.size, QString::number(entry.size) + " bytes");
                if (!found || qint64(whole_data.size()) != qint64(done))
                    fail(Failure{infile, entry.name, FailureKind::DamagedArchive,
                                 QStringLiteral("reads differently the second time")});
                total += quint64(done);
            } else {
                const auto *data = reinterpret_cast<const uchar *>(whole_data.data());
                const size_t size = size_t(whole_data.size());
                total += quint64(size);
                if (start > 0 && consumed(qint64(size)) && archive_file.isOpen() &&
                    lies_at(archive_file, start, data, size)) {
                    ArchiveMember m;
                    m.name = entry.name;
                    m.size = m.packed = quint64(size);
                    m.crc = quint32(libdeflate_crc32(0, data, size));
                    m.stored = true;
                    m.data_at = quint64(start);
                    // Pictures are probed under their file's name: the later of
                    // two members of one name wins, as in a file.
                    QFile::remove(target);
                    if (pictures->add_read(target, m, data, size))
                        continue;
                }
            }
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                out.write(whole_data.data(), qint64(whole_data.size())) != qint64(whole_data.size()) || !out.flush())
                fail_unpacking(infile, entry.name, QStringLiteral("cannot write its file"), out);
            continue;
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail_unpacking(infile, entry.name, QStringLiteral("cannot create its file"), out);
        const qint64 written = reader.read(
            [&](const char *data, size_t size) {
                if (out.write(data, qint64(size)) != qint64(size))
                    fail_unpacking(infile, entry.name, QStringLiteral("cannot write its file"), out);
            },
            qint64(budget - total),
            "the " + QString::number(budget) + " bytes that a book of " + QString::number(QFileInfo(infile).size()) +
                " bytes may unpack to");
        total += quint64(written);
    }
    if (in_file_members.empty())
        return;
    keep_in_file(infile, in_file_members, *pictures);
    // A picture whose header does not read is unpacked as any member is, its
    // bytes those of the file.
    for (const InFile &f : in_file_members) {
        if (f.target.isEmpty() || f.kept)
            continue;
        check_cancel();
        if (!archive_file.seek(qint64(f.m.data_at)))
            fail_unpacking(infile, f.m.name, QStringLiteral("cannot read its data"), archive_file);
        const QByteArray data = archive_file.read(qint64(f.m.size));
        if (data.size() != qint64(f.m.size))
            fail_unpacking(infile, f.m.name, QStringLiteral("cannot read its data"), archive_file);
        QFile out(f.target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush())
            fail_unpacking(infile, f.m.name, QStringLiteral("cannot write its file"), out);
    }
}

void refuse_encrypted_zip(const QString &infile)
{
    int code = 0;
    zip_t *za = zip_open(path_bytes(infile).constData(), ZIP_RDONLY, &code);
    if (!za)
        return;  // unpacking says why
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
            st.encryption_method != ZIP_EM_NONE) {
            const QString name = QString::fromUtf8(st.name ? st.name : "?");
            zip_discard(za);
            fail(Failure{infile, name, FailureKind::PasswordNeeded, QString()});
        }
    }
    zip_discard(za);
}

}  // namespace engine

}  // namespace epub2pdf

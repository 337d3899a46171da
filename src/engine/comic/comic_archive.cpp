#include "engine/comic/comic_archive.h"

#include "common/file_paths.h"
#include "common/log.h"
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
#include <cstring>

#include <vector>

namespace epub2pdf {

namespace engine {

namespace {

// Bytes handed to libarchive's reader at a time, and read out of a member
// at a time.
constexpr size_t READ_BLOCK = size_t(1) << 20;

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

ComicKind comic_kind_of(const QByteArray &head)
{
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06") || head.startsWith("PK\x07\x08"))
        return ComicKind::Zip;
    if (head.startsWith("Rar!\x1a\x07"))
        return ComicKind::Rar;
    if (head.startsWith(QByteArray("7z\xbc\xaf\x27\x1c", 6)))
        return ComicKind::SevenZip;
    return ComicKind::Other;
}

std::optional<RarStored> rar4_stored_member(const QByteArray &head)
{
    const auto byte = [&](int at) { return quint32(uchar(head.at(at))); };
    const auto u16 = [&](int at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    if (head.size() < 32 || byte(2) != 0x74)
        return std::nullopt;
    const quint32 flags = u16(3);
    const int head_size = int(u16(5));
    // Split over volumes (0x01, 0x02), encrypted (0x04), with large sizes
    // (0x100: a member of 4 GiB or more is no page) or too short a header.
    if ((flags & 0x0107) || !(flags & 0x8000) || head_size < 32 || head_size > head.size())
        return std::nullopt;
    // The header's own check: the low half of the CRC-32 of all but it.
    const quint32 crc = quint32(libdeflate_crc32(0, head.constData() + 2, size_t(head_size - 2)));
    if ((crc & 0xffff) != u16(0))
        return std::nullopt;
    const quint32 packed = u32(7);
    const quint32 size = u32(11);
    if (byte(25) != 0x30 || packed != size)  // method 0x30: stored
        return std::nullopt;
    return RarStored{head_size, size, u32(16)};
}

std::optional<RarStored> rar5_stored_member(const QByteArray &head)
{
    int at = 4;
    bool cut = false;
    const auto vint = [&]() {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= head.size()) {
                cut = true;
                return quint64(0);
            }
            const uchar b = uchar(head.at(at++));
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
        cut = true;
        return quint64(0);
    };
    const auto u32 = [&]() {
        if (at + 4 > head.size()) {
            cut = true;
            return quint32(0);
        }
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uchar(head.at(at + i));
        at += 4;
        return v;
    };
    if (head.size() < 12)
        return std::nullopt;
    const quint64 size = vint();
    const int body = at;
    if (cut || size < 4 || size > quint64(head.size() - body))
        return std::nullopt;
    // The header's own check: the CRC-32 of its size and body.
    quint32 stored_crc = 0;
    for (int i = 3; i >= 0; --i)
        stored_crc = stored_crc << 8 | uchar(head.at(i));
    if (quint32(libdeflate_crc32(0, head.constData() + 4, size_t(body - 4) + size_t(size))) != stored_crc)
        return std::nullopt;
    if (vint() != 2)  // a file header
        return std::nullopt;
    const quint64 flags = vint();
    // Data that continues from a volume before or into the next one.
    if (!(flags & 0x02) || (flags & 0x18))
        return std::nullopt;
    if (flags & 0x01)
        vint();  // extra area size
    const quint64 data = vint();
    const quint64 file_flags = vint();
    const quint64 unpacked = vint();
    vint();  // attributes
    // A folder (0x01), an unknown size (0x08), no CRC-32 (0x04 unset).
    if ((file_flags & 0x09) || !(file_flags & 0x04))
        return std::nullopt;
    if (file_flags & 0x02)
        u32();  // modification time
    const quint32 crc = u32();
    const quint64 compression = vint();
    if (cut || at > body + int(size) || ((compression >> 7) & 0x07) != 0 || data != unpacked)
        return std::nullopt;
    return RarStored{qint64(body) + qint64(size), unpacked, crc};
}

bool is_rar_volume(const QByteArray &head)
{
    const auto byte = [&](int at) { return at < head.size() ? uchar(head.at(at)) : 0; };
    if (head.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)))
        // RAR 4: the main header (type 0x73) after the marker; its flag
        // 0x0001 marks a volume.
        return byte(9) == 0x73 && (byte(10) & 0x01);
    if (!head.startsWith(QByteArray("Rar!\x1a\x07\x01\x00", 8)))
        return false;
    // RAR 5: the main header after the marker and its CRC-32, in variable
    // length numbers: size, type (1), flags, the extra area's and the data's
    // sizes when the flags say so, then the archive's flags (0x0001: a
    // volume).
    int at = 12;
    const auto vint = [&]() {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at < head.size(); shift += 7) {
            const uchar b = byte(at++);
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        return value;
    };
    vint();  // header size
    if (vint() != 1)
        return false;
    const quint64 flags = vint();
    if (flags & 0x01)
        vint();
    if (flags & 0x02)
        vint();
    return at < head.size() && (vint() & 0x01);
}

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
#ifdef Q_OS_WIN
    const int opened =
        archive_read_open_filename_w(a_, reinterpret_cast<const wchar_t *>(infile.utf16()), READ_BLOCK);
#else
    const int opened = archive_read_open_filename(a_, path_bytes(infile).constData(), READ_BLOCK);
#endif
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
bool lies_at(QFile &file, qint64 offset, const uchar *data, size_t size)
{
    const size_t piece = std::min<size_t>(size, 4096);
    for (const size_t from : {size_t(0), size - piece}) {
        if (!file.seek(offset + qint64(from)))
            return false;
        const QByteArray got = file.read(qint64(piece));
        if (got.size() != qint64(piece) || std::memcmp(got.constData(), data + from, piece) != 0)
            return false;
    }
    return true;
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
        // A JPEG is read whole; when its bytes lie in the file as they are,
        // it stays there, else it is written out from the memory it is in.
        const bool whole = pictures && reader.unfiltered() && entry.size > 0 &&
                           quint64(entry.size) <= WHOLE_READ_MAX && is_picture_group_name(entry.rel) &&
                           total + quint64(entry.size) <= budget;
        if (whole) {
            const qint64 start = reader.file_position();
            whole_data.clear();
            reader.read([&](const char *data, size_t size) { whole_data.insert(whole_data.end(), data, data + size); },
                        entry.size, QString::number(entry.size) + " bytes");
            const qint64 end = reader.file_position();
            const auto *data = reinterpret_cast<const uchar *>(whole_data.data());
            const size_t size = size_t(whole_data.size());
            total += quint64(size);
            if (!archive_file.isOpen())
                archive_file.open(QIODevice::ReadOnly);
            // The reader has consumed the stored data, and at most the
            // padding to the next 512-byte block after it (tar).
            if (start > 0 && end - start >= qint64(size) && end - start < qint64(size) + 512 &&
                qint64(size) == entry.size && archive_file.isOpen() &&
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

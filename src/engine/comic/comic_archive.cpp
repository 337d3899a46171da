#include "engine/comic/comic_archive.h"

#include "common/file_paths.h"
#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/unpack.h"
#include "engine/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <zip.h>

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
        fail("Cannot read " + infile + ": out of memory");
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
        fail("Cannot open " + infile + " as a comic archive: " + why);
    }
}

ComicReader::~ComicReader()
{
    if (a_)
        archive_read_free(a_);
}

void ComicReader::fail_here(const QString &what) const
{
    QString why = QString::fromUtf8(archive_error_string(a_) ? archive_error_string(a_) : "unknown failure");
    if (archive_read_has_encrypted_entries(a_) > 0 || why.contains(QLatin1String("ncrypt")))
        fail("Cannot read " + infile_ + ": the archive is encrypted (" + why + ")");
    fail(what + ": " + why);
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
            fail_here(members_ == 0 ? "Cannot read " + infile_ : "Cannot read " + infile_ + " after member " + current_.name);
        ++members_;
        if (quint64(members_) > UNPACK_MAX_MEMBERS)
            fail("Cannot unpack " + infile_ + ": the archive has more than " + QString::number(UNPACK_MAX_MEMBERS) +
                 " members");
        const QString name = entry_name(e);
        if (archive_entry_is_encrypted(e))
            fail("Cannot read " + infile_ + ": member " + name + " is encrypted (a password is needed)");
        const bool link = archive_entry_hardlink(e) != nullptr || archive_entry_filetype(e) == AE_IFLNK;
        if (link) {
            LOG_WARN("Passed over " + name + " in " + infile_ + ": a link, not a picture");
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
    std::vector<char> buffer(READ_BLOCK);
    qint64 done = 0;
    for (;;) {
        check_cancel();
        const la_ssize_t got = archive_read_data(a_, buffer.data(), buffer.size());
        if (got < 0)
            fail_here("Cannot unpack " + current_.name + " from " + infile_);
        if (got == 0)
            break;
        done += qint64(got);
        if (done > limit)
            fail("Cannot unpack " + infile_ + ": member " + current_.name + " goes past " + why);
        if (current_.size >= 0 && done > current_.size)
            fail("Damaged archive " + infile_ + ": member " + current_.name + " holds more data than its declared " +
                 QString::number(current_.size) + " bytes");
        sink(buffer.data(), size_t(got));
    }
    return done;
}

QByteArray ComicReader::read_all(qint64 limit)
{
    QByteArray bytes;
    read([&](const char *data, size_t size) { bytes.append(data, qsizetype(size)); }, limit,
         QString::number(limit) + " bytes");
    return bytes;
}

void unpack_comic_archive(const QString &infile, const QString &folder)
{
    {
        QFile file(infile);
        if (file.open(QIODevice::ReadOnly) && is_rar_volume(file.read(64)))
            fail("Cannot read " + infile + ": it is one volume of a multi-volume RAR archive, which is not read; "
                 "join its volumes into one archive first");
    }
    ComicReader reader(infile);
    const QDir root(folder);
    const quint64 budget = unpack_budget(QFileInfo(infile).size());
    quint64 total = 0;
    QHash<QString, QString> by_folded;
    ComicEntry entry;
    while (reader.next(entry)) {
        // Same rule as for EPUB archives: names that one file system folds
        // to one file would swap a page for another there.
        const QString folded = folded_name(entry.rel);
        if (const auto seen = by_folded.constFind(folded); seen != by_folded.cend() && *seen != entry.rel)
            fail("Damaged archive " + infile + ": members " + *seen + " and " + entry.rel +
                 " differ only in case and would overwrite each other");
        by_folded.insert(folded, entry.rel);
        if (entry.size >= 0 && total + quint64(entry.size) > budget)
            fail("Cannot unpack " + infile + ": its members declare more than " + QString::number(budget) +
                 " bytes unpacked, the limit for a book of " + QString::number(QFileInfo(infile).size()) + " bytes");
        const QString target = root.filePath(entry.rel);
        const QString parent = QFileInfo(entry.rel).path();
        if (parent != QLatin1String(".") && !root.mkpath(parent))
            fail("Cannot unpack " + entry.name + " from " + infile + ": cannot make the folder " + root.filePath(parent));
        if (QFileInfo(target).isDir())
            fail("Cannot unpack " + entry.name + " from " + infile + ": " + target + " is a folder, not a file");
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail("Cannot unpack " + entry.name + " from " + infile + ": cannot create " + target + ": " +
                 file_error(out));
        const qint64 written = reader.read(
            [&](const char *data, size_t size) {
                if (out.write(data, qint64(size)) != qint64(size))
                    fail("Cannot unpack " + entry.name + " from " + infile + ": cannot write " + target + ": " +
                         file_error(out));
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
            fail("Cannot read " + infile + ": member " + name + " is encrypted (a password is needed)");
        }
    }
    zip_discard(za);
}

}  // namespace engine

}  // namespace epub2pdf

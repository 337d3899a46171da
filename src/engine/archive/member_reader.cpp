/*
 * Opens ZIP archives through libzip and reads whole members into memory, refusing data that
 * exceeds its declared size or fails its CRC-32. whole_member decides which members qualify and,
 * given a matching span from zip_member_spans, records where their packed bytes lie.
 * MemberReader::read then takes those bytes straight from the file, or through libzip when no
 * offset is known, and inflates them with libdeflate if they are deflated. A reader reuses its
 * buffer, inflater and open file without locking, so threads must not share one.
 */
#include "engine/archive/member_reader.h"

#include "common/file_paths.h"
#include "engine/book_files.h"
#include "engine/failure.h"

#include <QFile>

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

// For bytes that cannot be obtained; damaged() is for bytes that contradict what the archive
// declares.
[[noreturn]] void fail_member(const ArchiveMember &m, const QString &infile, const QString &why)
{
    fail(Failure{infile, m.name, FailureKind::CannotUnpack, why});
}

[[noreturn]] void damaged(const ArchiveMember &m, const QString &infile, const QString &why)
{
    fail(Failure{infile, m.name, FailureKind::DamagedArchive, why});
}

// Reads exactly `size` bytes of the member opened as `zf`.
void read_all(zip_file_t *zf, uchar *dst, quint64 size, const ArchiveMember &m, const QString &infile)
{
    quint64 have = 0;
    // zip_fread may deliver less than it was asked for, so it is called until the count is full; 0
    // before that means the entry ended early.
    while (have < size) {
        const zip_int64_t got = zip_fread(zf, dst + have, size - have);
        if (got < 0)
            fail_member(m, infile, QString::fromLocal8Bit(zip_file_strerror(zf)));
        if (got == 0)
            damaged(m, infile, "ends before its declared " + QString::number(m.packed) + " packed bytes");
        have += quint64(got);
    }
}

// Closes the entry also when read_all leaves by an exception.
struct FileCloser {
    zip_file_t *zf;
    ~FileCloser() { zip_fclose(zf); }
};

QString zip_code_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied out before zip_error_fini, which frees the text that the error object owns.
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

zip *open_archive(const QString &infile)
{
    // With no archive object to ask after a failed open, libzip gives the reason through this
    // code.
    int code = 0;
    zip *za = zip_open(path_bytes(infile).constData(), ZIP_RDONLY, &code);
    if (!za)
        fail(Failure{infile, QString(), FailureKind::CannotOpen, "not a ZIP archive: " + zip_code_text(code)});
    // The caller owns the handle and has to close it.
    return za;
}

std::optional<std::vector<ZipSpan>> zip_member_spans(const QString &infile)
{
    // The central directory and the local headers take turns; a buffered
    // file would read 16 KiB again at every turn. The first read (the
    // file's tail, which holds the central directory of most books) is
    // kept and served from; the headers are read alone, as small as they
    // are.
    QFile file(infile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    std::vector<unsigned char> kept;
    std::uint64_t kept_at = 0;
    return read_member_spans(quint64(file.size()), [&](std::uint64_t offset, unsigned char *out, std::size_t size) {
        // Written with subtractions so that large offsets cannot wrap around. With 500 bytes kept
        // from offset 1000, a read of 100 at 1300 is served from them (300 <= 500 and 100 <= 200);
        // a read of 300 there goes to the file.
        if (offset >= kept_at && offset - kept_at <= kept.size() && size <= kept.size() - (offset - kept_at)) {
            std::copy_n(kept.data() + (offset - kept_at), size, out);
            return true;
        }
        if (!file.seek(qint64(offset)) || file.read(reinterpret_cast<char *>(out), qint64(size)) != qint64(size))
            return false;
        // Only one block is ever kept, the first of 4096 bytes or more; smaller reads before it
        // leave the place free.
        if (kept.empty() && size >= 4096) {
            kept.assign(out, out + size);
            kept_at = offset;
        }
        return true;
    });
}

// An entry that is encrypted, uses another packing method, lacks a needed field or is too large
// gives nothing. The limits are 8388608 bytes unpacked and 8388608 + 131072 + 1024 = 8520704
// packed.
std::optional<ArchiveMember> whole_member(const struct zip_stat &st, quint64 index, const QString &name,
                                          const ZipSpan *span)
{
    // libzip marks in st.valid which fields it filled in; the others must not be read.
    const zip_uint64_t needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & needed) != needed || st.encryption_method != ZIP_EM_NONE)
        return std::nullopt;
    if (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE)
        return std::nullopt;
    // Deflate adds a few bytes per block to data that does not shrink.
    if (st.size > WHOLE_READ_MAX || st.comp_size > WHOLE_READ_MAX + WHOLE_READ_MAX / 64 + 1024)
        return std::nullopt;
    ArchiveMember m;
    m.index = index;
    m.name = name;
    m.size = st.size;
    m.packed = st.comp_size;
    m.crc = st.crc;
    m.stored = st.comp_method == ZIP_CM_STORE;
    // A span that disagrees with the entry does not refuse the member: data_at stays 0 and the
    // data comes through libzip. Testing end against data first keeps the unsigned difference from
    // wrapping.
    if (span && span->data > 0 && span->end >= span->data && span->end - span->data == st.comp_size)
        m.data_at = span->data;
    return m;
}

MemberReader::MemberReader() = default;

MemberReader::~MemberReader()
{
    if (inflater_)
        libdeflate_free_decompressor(inflater_);
}

size_t MemberReader::read(zip *za, const ArchiveMember &m, const QString &infile, Bytes &out)
{
    const QString declared = QString::number(m.size);
    size_t size = 0;
    // Stored data needs no unpacking, so it is read straight into the caller's buffer. The size is
    // checked before that, so no more room is asked for than the member declares.
    if (m.stored) {
        if (m.packed > m.size)
            damaged(m, infile, "holds more data than its declared " + declared + " bytes");
        read_packed(za, m, infile, out.room(size_t(m.packed)));
        size = size_t(m.packed);
    } else {
        uchar *packed = packed_.room(size_t(m.packed));
        read_packed(za, m, infile, packed);
        // Made for the first deflated member and kept for later ones; the destructor frees it.
        if (!inflater_)
            inflater_ = libdeflate_alloc_decompressor();
        if (!inflater_)
            throw std::bad_alloc();
        // One byte of room past the declared size tells data that runs on.
        const size_t room = size_t(m.size) + 1;
        // For a declared size of 100 the room is 101: data of 100 bytes fits, 101 bytes succeed
        // with a size above the declared one, and 102 bytes no longer fit. The last two are both
        // reported as too much data.
        const libdeflate_result r =
            libdeflate_deflate_decompress(inflater_, packed, size_t(m.packed), out.room(room), room, &size);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && size > m.size))
            damaged(m, infile, "holds more data than its declared " + declared + " bytes");
        if (r != LIBDEFLATE_SUCCESS)
            damaged(m, infile, QStringLiteral("its packed data is invalid"));
    }
    // Taken over the unpacked bytes, for stored and inflated members alike.
    if (libdeflate_crc32(0, out.data(), size) != m.crc)
        damaged(m, infile, QStringLiteral("fails its CRC check"));
    return size;
}

// The packed data of `m`, m.packed bytes, into `dst`: from the file at its
// offset when known (libzip would compute zlib's CRC-32 of stored data as
// it reads, beside the check above), else through libzip.
void MemberReader::read_packed(zip *za, const ArchiveMember &m, const QString &infile, uchar *dst)
{
    if (!m.data_at) {
        // The flag makes libzip hand out the packed bytes as they lie in the archive, which is why
        // read_all is asked for m.packed and not m.size.
        zip_file_t *zf = zip_fopen_index(za, m.index, ZIP_FL_COMPRESSED);
        if (!zf)
            fail_member(m, infile, QString::fromLocal8Bit(zip_strerror(za)));
        FileCloser closer{zf};
        read_all(zf, dst, m.packed, m, infile);
        return;
    }
    // One open file serves all members of the same archive; another name replaces it.
    if (!archive_ || archive_->fileName() != infile) {
        archive_ = std::make_unique<QFile>(infile);
        if (!archive_->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            // The text is taken before reset() destroys the file object. Without the reset, the
            // next call would find an unopened file under the matching name and skip the opening.
            const QString why = file_error(*archive_);
            archive_.reset();
            fail_member(m, infile, why);
        }
    }
    // Sought anew for every member, since read_stored_part moves the position of the same file.
    if (!archive_->seek(qint64(m.data_at)))
        fail_member(m, infile, file_error(*archive_));
    for (quint64 have = 0; have < m.packed;) {
        const qint64 got = archive_->read(reinterpret_cast<char *>(dst + have), qint64(m.packed - have));
        if (got < 0)
            fail_member(m, infile, file_error(*archive_));
        // Data that runs past the end of the file, in libzip's words.
        if (got == 0)
            fail_member(m, infile, zip_code_text(ZIP_ER_EOF));
        have += quint64(got);
    }
}

// Checks no CRC, because the archive's covers the whole member and not a part. Unlike read(), it
// reports a failure by false instead of an exception, and dst may then be partly filled.
bool MemberReader::read_stored_part(const ArchiveMember &m, const QString &infile, quint64 from, uchar *dst,
                                    size_t size)
{
    // from is tested first, so the subtraction cannot wrap: of a member of 100 bytes, at most 10
    // can be read from 90 on.
    if (!m.stored || !m.data_at || from > m.size || size > m.size - from)
        return false;
    if (!archive_ || archive_->fileName() != infile) {
        archive_ = std::make_unique<QFile>(infile);
        if (!archive_->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            archive_.reset();
            return false;
        }
    }
    if (!archive_->seek(qint64(m.data_at + from)))
        return false;
    for (size_t have = 0; have < size;) {
        const qint64 got = archive_->read(reinterpret_cast<char *>(dst + have), qint64(size - have));
        // The end of the file counts as a failure too, since fewer bytes than asked for are of no
        // use here.
        if (got <= 0)
            return false;
        have += size_t(got);
    }
    return true;
}

void write_member_file(const ArchiveMember &m, const QString &infile, const QString &target, const uchar *data,
                       size_t size)
{
    // Replaces a file that is already there. Unbuffered, so that a full disk shows in the result
    // of write() and not only at closing. An empty member still gets its file, with no write.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail_unpacking(infile, m.name, QStringLiteral("cannot create its file"), out);
    if (size > 0 && out.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail_unpacking(infile, m.name, QStringLiteral("cannot write its file"), out);
}

}  // namespace engine

}  // namespace epub2pdf

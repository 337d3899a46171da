#include "engine/archive/member_reader.h"

#include "engine/book_files.h"
#include "engine/failure.h"

#include <QFile>

#include <libdeflate.h>
#include <zip.h>

#include <new>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

[[noreturn]] void fail_member(const ArchiveMember &m, const QString &infile, const QString &why)
{
    fail("Cannot unpack " + m.name + " from " + infile + ": " + why);
}

[[noreturn]] void damaged(const ArchiveMember &m, const QString &infile, const QString &why)
{
    fail("Damaged archive " + infile + ": member " + m.name + " " + why);
}

// Reads exactly `size` bytes of the member opened as `zf`.
void read_all(zip_file_t *zf, char *dst, quint64 size, const ArchiveMember &m, const QString &infile)
{
    quint64 have = 0;
    while (have < size) {
        const zip_int64_t got = zip_fread(zf, dst + have, size - have);
        if (got < 0)
            fail_member(m, infile, QString::fromLocal8Bit(zip_file_strerror(zf)));
        if (got == 0)
            damaged(m, infile, "ends before its declared " + QString::number(m.packed) + " packed bytes");
        have += quint64(got);
    }
}

struct FileCloser {
    zip_file_t *zf;
    ~FileCloser() { zip_fclose(zf); }
};

QString zip_code_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

zip *open_archive(const QString &infile)
{
    int code = 0;
    zip *za = zip_open(QFile::encodeName(infile).constData(), ZIP_RDONLY, &code);
    if (!za)
        fail("Cannot open " + infile + " as a ZIP archive: " + zip_code_text(code));
    return za;
}

std::optional<ArchiveMember> whole_member(const struct zip_stat &st, quint64 index, const QString &name)
{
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
    return m;
}

MemberReader::MemberReader() = default;

MemberReader::~MemberReader()
{
    if (inflater_)
        libdeflate_free_decompressor(inflater_);
}

void MemberReader::read(zip *za, const ArchiveMember &m, const QString &infile, ByteVector &out)
{
    zip_file_t *zf = zip_fopen_index(za, m.index, ZIP_FL_COMPRESSED);
    if (!zf)
        fail_member(m, infile, QString::fromLocal8Bit(zip_strerror(za)));
    FileCloser closer{zf};
    const QString declared = QString::number(m.size);
    if (m.stored) {
        if (m.packed > m.size)
            damaged(m, infile, "holds more data than its declared " + declared + " bytes");
        out.resize(size_t(m.packed));
        read_all(zf, out.data(), m.packed, m, infile);
    } else {
        packed_.resize(size_t(m.packed));
        read_all(zf, packed_.data(), m.packed, m, infile);
        if (!inflater_)
            inflater_ = libdeflate_alloc_decompressor();
        if (!inflater_)
            throw std::bad_alloc();
        // One byte of room past the declared size tells data that runs on.
        out.resize(size_t(m.size) + 1);
        size_t got = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(inflater_, packed_.data(), packed_.size(), out.data(), out.size(), &got);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && got > m.size))
            damaged(m, infile, "holds more data than its declared " + declared + " bytes");
        if (r != LIBDEFLATE_SUCCESS)
            fail("Damaged archive " + infile + ": the packed data of member " + m.name + " is invalid");
        out.resize(got);
    }
    if (libdeflate_crc32(0, out.data(), out.size()) != m.crc)
        damaged(m, infile, QStringLiteral("fails its CRC check"));
}

void write_member_file(const ArchiveMember &m, const QString &infile, const QString &target, const ByteVector &data)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail_member(m, infile, "cannot create " + target + ": " + file_error(out));
    if (!data.empty() && out.write(data.data(), qint64(data.size())) != qint64(data.size()))
        fail_member(m, infile, "cannot write " + target + ": " + file_error(out));
}

}  // namespace engine

}  // namespace epub2pdf

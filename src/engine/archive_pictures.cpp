/*
 * Keeps JPEG members of an archive as entries in memory, so that they can be used by path without
 * being unpacked to disk. add() reads just enough of a member to know its header; probe(), size()
 * and contains() answer from the entry, while load() and md5() read the data again through a
 * MemberReader. write_out_all() turns the entries into real files. One mutex guards both the
 * entries and a pool of idle libzip handles, and is not held while members are read or written.
 * ArchiveScope makes one such store the current one of its thread.
 */
#include "engine/archive_pictures.h"

#include "engine/engine_internal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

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
    // Counts what has arrived, since one zip_fread may bring only part of it; 0 before the end
    // means that the archive holds less than it declares.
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

// Needed because the checks after opening a member leave by exception.
struct FileCloser {
    zip_file_t *zf;
    ~FileCloser() { zip_fclose(zf); }
};

}  // namespace

std::optional<ArchiveMember> whole_member(const struct zip_stat &st, quint64 index, const QString &name)
{
    // A field of zip_stat has a meaning only when its bit in `valid` is set, so the tests below
    // depend on this one.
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

// `out` ends up exactly as long as the data, and callers rely on its size. After an exception its
// content means nothing.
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
        // A member of the reader, so that its memory serves the next member too; hence a reader
        // must not be shared by threads at the same time.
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
        // With 100 bytes declared, 101 fit into the buffer and give got = 101; from 102 on the
        // inflater runs out of space. Either way the data is too long.
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && got > m.size))
            damaged(m, infile, "holds more data than its declared " + declared + " bytes");
        if (r != LIBDEFLATE_SUCCESS)
            fail("Damaged archive " + infile + ": the packed data of member " + m.name + " is invalid");
        // Cuts off the spare byte, which would otherwise enter the CRC.
        out.resize(got);
    }
    if (libdeflate_crc32(0, out.data(), out.size()) != m.crc)
        damaged(m, infile, QStringLiteral("fails its CRC check"));
}

namespace {
// One pointer for each thread: a scope opened in one thread is not seen by another, which must
// open its own.
thread_local const ArchivePictures *current_pictures = nullptr;
}

// Remembers the store that was current before, so scopes can nest. They must end in reverse order,
// on the thread that began them.
ArchiveScope::ArchiveScope(const ArchivePictures *pictures) : previous_(current_pictures)
{
    current_pictures = pictures;
}

ArchiveScope::~ArchiveScope()
{
    current_pictures = previous_;
}

const ArchivePictures *ArchiveScope::current()
{
    return current_pictures;
}

ArchivePictures::ArchivePictures(const QString &infile) : infile_(infile) {}

// Closes only the handles lying idle in the pool; one still out with a read is not in it, so no
// read may be running here. zip_discard() closes without writing to the archive.
ArchivePictures::~ArchivePictures()
{
    for (zip *za : handles_)
        zip_discard(za);
}

// True when the member is now held; on false nothing was entered. The handle stays the caller's,
// and a second add() for the same target replaces the first.
bool ArchivePictures::add(zip *za, const QString &target, const ArchiveMember &m)
{
    // Without the ZIP_FL_COMPRESSED flag libzip inflates as it reads, so the probe gets picture
    // data and only its start needs unpacking.
    zip_file_t *zf = zip_fopen_index(za, m.index, 0);
    if (!zf)
        return false;
    FileCloser closer{zf};
    PictureInfo info;
    info.path = target;
    // libzip's reader does not stop at the declared size: the header is
    // looked for within it (and one byte more, to tell data that runs on,
    // which unpacking then refuses).
    bool failed = false;
    // For 100 declared bytes `left` starts at 101, and reaches 0 only when a 101st byte has come.
    quint64 left = m.size + 1;
    const bool jpeg = probe_jpeg_start(info, [&](char *dst, qint64 size) -> qint64 {
        const zip_int64_t got = zip_fread(zf, dst, std::min<quint64>(quint64(size), left));
        failed = failed || got < 0;
        if (got > 0)
            left -= quint64(got);
        return got;
    });
    if (left == 0)
        return false;
    // A read error refuses the member even when the bytes before it looked like a JPEG.
    if (!jpeg || failed)
        return false;
    info.file_size = qint64(m.size);
    info.content_crc = m.crc;  // the CRC-32 of the data, checked when it is read
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are cleaned paths, here and in the lookups, so "a/./b.jpg" finds "a/b.jpg".
    entries_.insert(QDir::cleanPath(target), Entry{m, info});
    return true;
}

bool ArchivePictures::contains(const QString &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.contains(QDir::cleanPath(path));
}

// An unknown path gives 0, the size in a default entry; contains() tells it from an empty member.
qint64 ArchivePictures::size(const QString &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return qint64(entries_.value(QDir::cleanPath(path)).member.size);
}

// Reads the whole member anew at each call and keeps nothing. The path must be one that is held.
QString ArchivePictures::md5(const QString &path) const
{
    ArchiveMember m;
    {
        // Copied under the lock, so that the long read below does not block other threads.
        std::lock_guard<std::mutex> lock(mutex_);
        m = entries_.value(QDir::cleanPath(path)).member;
    }
    MemberReader reader;
    ByteVector data;
    read(m, reader, data);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(data.data(), qsizetype(data.size())), QCryptographicHash::Md5)
            .toHex());
}

// Gives the header found by add(), without touching the archive. The result carries the caller's
// spelling of the path and points back to this object, so it can be loaded only while this object
// lives.
PictureInfo ArchivePictures::probe(const QString &path) const
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry = entries_.value(QDir::cleanPath(path));
    }
    PictureInfo info = entry.header;
    info.path = path;
    info.archive = this;
    info.member = entry.member;
    return info;
}

void ArchivePictures::write_out_all()
{
    QHash<QString, Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes all entries at once: from here on contains() answers false, and the files are
        // written without the mutex.
        entries.swap(entries_);
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        check_cancel();
        write_out(it.key(), it->member);
    }
}

// The header in `picture` came from the member's first bytes, so it is compared with that of the
// full data. Any difference in the six fields is an error, since the caller may have acted on them
// already.
void ArchivePictures::load(const PictureInfo &picture, MemberReader &reader, ByteVector &data) const
{
    read(picture.member, reader, data);
    const PictureInfo full = check_jpeg_data(picture.path, data.data(), qint64(data.size()));
    if (full.kind != picture.kind || full.width != picture.width || full.height != picture.height ||
        full.color != picture.color || full.adobe_inverted != picture.adobe_inverted ||
        full.rgb_no_transform != picture.rgb_no_transform)
        fail("Cannot read picture " + picture.path + ": its header reads differently in full");
}

// A libzip handle must not be used by two threads at once, so each read has one to itself. The
// pool grows only to the highest number of reads that ran at the same time.
zip *ArchivePictures::acquire() const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!handles_.empty()) {
            zip *za = handles_.back();
            handles_.pop_back();
            return za;
        }
    }
    int code = 0;
    // Opened outside the lock, so a slow open holds up nobody else.
    zip *za = zip_open(QFile::encodeName(infile_).constData(), ZIP_RDONLY, &code);
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail("Cannot open " + infile_ + " as a ZIP archive: " + text);
    }
    return za;
}

void ArchivePictures::release(zip *za) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(za);
}

void ArchivePictures::read(const ArchiveMember &m, MemberReader &reader, ByteVector &out) const
{
    zip *za = acquire();
    // Returns the handle also when the read throws. By then reader.read() has closed its member,
    // so the next user gets a handle with nothing open.
    struct Releaser {
        const ArchivePictures *self;
        zip *za;
        ~Releaser() { self->release(za); }
    } releaser{this, za};
    reader.read(za, m, infile_, out);
}

void write_member_file(const ArchiveMember &m, const QString &infile, const QString &target, const ByteVector &data)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail_member(m, infile, "cannot create " + target + ": " + file_error(out));
    // Unbuffered, so a full disk shows as a short write here and not after the function has
    // returned.
    if (!data.empty() && out.write(data.data(), qint64(data.size())) != qint64(data.size()))
        fail_member(m, infile, "cannot write " + target + ": " + file_error(out));
}

// `path` is the cleaned key of the entry, used as the file name. The data passes the size and CRC
// checks before the target is created, so a damaged member leaves no file.
void ArchivePictures::write_out(const QString &path, const ArchiveMember &m) const
{
    MemberReader reader;
    ByteVector data;
    read(m, reader, data);
    write_member_file(m, infile_, path, data);
}

}  // namespace engine

}  // namespace epub2pdf

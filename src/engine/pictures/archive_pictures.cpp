/*
 * Keeps a table of the JPEG members that can stay in the archive, by cleaned path, and reads their
 * data back on demand. The add functions look only at the header and enter a member through
 * keep(); probe() later gives out that header with a pointer back to this object, and load() uses
 * both to read and check the whole data. One mutex guards the two tables and the list of idle zip
 * handles. It is held only for table and list work, so threads read from the archive side by side.
 */
#include "engine/pictures/archive_pictures.h"

#include "engine/archive/member_reader.h"
#include "engine/cancel.h"
#include "engine/failure.h"
#include "engine/pictures/jpeg.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

struct FileCloser {
    zip_file_t *zf;
    ~FileCloser() { zip_fclose(zf); }
};

}  // namespace

ArchivePictures::ArchivePictures(const QString &infile) : infile_(infile) {}

ArchivePictures::~ArchivePictures()
{
    // Only idle handles are in the list: one lent out by acquire() is missing from it, so all
    // reads must have ended before the object goes.
    for (zip *za : handles_)
        zip_discard(za);
}

// A JPEG whose header was read well: it stays in the archive, its data's
// CRC-32 (checked when the data is read) and size those of the member.
void ArchivePictures::keep(const QString &target, const ArchiveMember &m, PictureInfo info)
{
    info.file_size = qint64(m.size);
    info.content_crc = m.crc;
    std::lock_guard<std::mutex> lock(mutex_);
    // A later member with the same cleaned path replaces the earlier one: "a/./b.jpg" and
    // "a/b.jpg" share one entry.
    entries_.insert(QDir::cleanPath(target), Entry{m, info});
}

bool ArchivePictures::add(zip *za, const QString &target, const ArchiveMember &m, MemberReader *reader)
{
    if (reader && m.stored && m.data_at) {
        // Stored data read from the file at its offset, without libzip's
        // handle and its reading of the local header. A picture read to its
        // end goes through libzip after all, which checks the CRC-32 there.
        PictureInfo info;
        info.path = target;
        quint64 at = 0;
        bool failed = false;
        const bool jpeg = probe_jpeg_start(info, [&](char *dst, qint64 size) -> qint64 {
            // Stays within the member: with size 1000 and 900 bytes read, a request for 4096 gives
            // 100, and the next one gives 0 as the end of data.
            const quint64 n = std::min<quint64>(quint64(size), m.size - at);
            if (n == 0)
                return 0;
            if (!reader->read_stored_part(m, infile_, at, reinterpret_cast<uchar *>(dst), size_t(n))) {
                failed = true;
                return -1;
            }
            at += n;
            return qint64(n);
        });
        // A failed read does not advance `at`, so it ends here with false. Only when the probe
        // took the very last byte does the code go on to libzip, which then reads the member from
        // its start again.
        if (at < m.size) {
            if (!jpeg || failed)
                return false;
            keep(target, m, info);
            return true;
        }
    }
    zip_file_t *zf = zip_fopen_index(za, m.index, 0);
    if (!zf)
        return false;
    // Made after the null check, so its destructor has an open file to close on every return
    // below.
    FileCloser closer{zf};
    PictureInfo info;
    info.path = target;
    // libzip's reader does not stop at the declared size: the header is
    // looked for within it (and one byte more, to tell data that runs on,
    // which unpacking then refuses).
    bool failed = false;
    quint64 left = m.size + 1;
    const bool jpeg = probe_jpeg_start(info, [&](char *dst, qint64 size) -> qint64 {
        const zip_int64_t got = zip_fread(zf, dst, std::min<quint64>(quint64(size), left));
        // Remembered across calls, so that the member is refused whatever the probe made of the
        // bytes before the error.
        failed = failed || got < 0;
        if (got > 0)
            left -= quint64(got);
        return got;
    });
    // With a declared size of 500, `left` starts at 501: reading 500 bytes leaves 1, while a 501st
    // byte brings it to 0 and the member is refused.
    if (left == 0)
        return false;
    if (!jpeg || failed)
        return false;
    keep(target, m, info);
    return true;
}

bool ArchivePictures::add_read(const QString &target, const ArchiveMember &m, const uchar *data, size_t size)
{
    // The buffer must be exactly the member's bytes as they lie in the file, because load() reads
    // them again from m.data_at. An offset of 0 counts as unknown.
    if (!m.stored || !m.data_at || m.size != size || m.packed != size)
        return false;
    PictureInfo info;
    info.path = target;
    size_t at = 0;
    const bool jpeg = probe_jpeg_start(info, [&](char *dst, qint64 want) -> qint64 {
        const size_t n = std::min(size - at, size_t(want));
        std::memcpy(dst, data + at, n);
        at += n;
        return qint64(n);
    });
    if (!jpeg)
        return false;
    keep(target, m, info);
    return true;
}

bool ArchivePictures::add_stored(const QString &target, const ArchiveMember &m)
{
    if (!m.stored || !m.data_at || m.packed != m.size)
        return false;
    QFile file(infile_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(m.data_at)))
        return false;
    PictureInfo info;
    info.path = target;
    // Within the member's data: what follows it in the file is not its own.
    quint64 left = m.size;
    const bool jpeg = probe_jpeg_start(info, [&](char *dst, qint64 want) -> qint64 {
        const qint64 got = file.read(dst, qint64(std::min<quint64>(quint64(want), left)));
        if (got > 0)
            left -= quint64(got);
        return got;
    });
    if (!jpeg)
        return false;
    keep(target, m, info);
    return true;
}

bool ArchivePictures::contains(const QString &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.contains(QDir::cleanPath(path));
}

void ArchivePictures::forget(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.remove(QDir::cleanPath(path));
}

QStringList ArchivePictures::paths() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.keys();
}

void ArchivePictures::note_unpacked(const QString &target, quint64 size, quint32 crc)
{
    const QString key = QDir::cleanPath(target);
    std::lock_guard<std::mutex> lock(mutex_);
    unpacked_.insert(key, {size, crc});
}

bool ArchivePictures::size_and_crc(const QString &path, quint64 &size, quint32 &crc) const
{
    const QString key = QDir::cleanPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // A kept member wins over an unpacked one. When a later member of the same path is unpacked
    // instead, forget() must drop the kept entry, or the old size and CRC-32 would be returned.
    if (const auto it = entries_.constFind(key); it != entries_.cend()) {
        size = it->member.size;
        crc = it->member.crc;
        return true;
    }
    if (const auto it = unpacked_.constFind(key); it != unpacked_.cend()) {
        size = it->first;
        crc = it->second;
        return true;
    }
    return false;
}

qint64 ArchivePictures::size(const QString &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return qint64(entries_.value(QDir::cleanPath(path)).member.size);
}

QString ArchivePictures::md5(const QString &path) const
{
    ArchiveMember m;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied out, so that the lock is free while the whole member is read and hashed.
        m = entries_.value(QDir::cleanPath(path)).member;
    }
    MemberReader reader;
    Bytes data;
    const size_t size = read(m, reader, data);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(data.data(), qsizetype(size)), QCryptographicHash::Md5).toHex());
}

PictureInfo ArchivePictures::probe(const QString &path) const
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry = entries_.value(QDir::cleanPath(path));
    }
    PictureInfo info = entry.header;
    info.path = path;
    // A plain pointer, which also tells AheadEncoder to read this picture from the archive: this
    // object must outlive every PictureInfo made here.
    info.archive = this;
    info.member = entry.member;
    return info;
}

void ArchivePictures::write_out_all()
{
    QHash<QString, Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emptied in one step, so contains() turns false for all of them at once. The lock must be
        // free again before the loop, since note_unpacked() takes it too.
        entries.swap(entries_);
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        check_cancel();
        write_out(it.key(), it->member);
        note_unpacked(it.key(), it->member.size, it->member.crc);
    }
}

size_t ArchivePictures::load(const PictureInfo &picture, MemberReader &reader, Bytes &data) const
{
    // `data` may arrive as the buffer of an earlier picture, so callers go by the returned length,
    // not by the buffer's own size.
    const size_t size = read(picture.member, reader, data);
    const PictureInfo full = check_jpeg_data(picture.path, reinterpret_cast<const char *>(data.data()), qint64(size));
    // The caller already holds values taken from the header alone. If that gave a width of 800 and
    // the full check finds 600, the data must not be passed on under the old values.
    if (full.kind != picture.kind || full.width != picture.width || full.height != picture.height ||
        full.color != picture.color || full.adobe_inverted != picture.adobe_inverted ||
        full.rgb_no_transform != picture.rgb_no_transform)
        fail(FailureKind::CannotRead, picture.path, QStringLiteral("its header reads differently in full"));
    return size;
}

// A libzip handle must not be used by two threads at once, so each read borrows its own. A new one
// is opened only when none is idle, outside the lock.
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
    return open_archive(infile_);
}

void ArchivePictures::release(zip *za) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(za);
}

size_t ArchivePictures::read(const ArchiveMember &m, MemberReader &reader, Bytes &out) const
{
    // A member at a known offset is read from the file without libzip.
    if (m.data_at)
        return reader.read(nullptr, m, infile_, out);
    zip *za = acquire();
    // Puts the handle back even when the read throws.
    struct Releaser {
        const ArchivePictures *self;
        zip *za;
        ~Releaser() { self->release(za); }
    } releaser{this, za};
    return reader.read(za, m, infile_, out);
}

void ArchivePictures::write_out(const QString &path, const ArchiveMember &m) const
{
    MemberReader reader;
    Bytes data;
    const size_t size = read(m, reader, data);
    // Writing starts only after the whole member has been read into memory.
    write_member_file(m, infile_, path, data.data(), size);
}

}  // namespace engine

}  // namespace epub2pdf

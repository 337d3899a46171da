#include "engine/epub/unpack.h"

#include "common/file_paths.h"
#include "engine/archive/member_reader.h"
#include "engine/archive/member_spans.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/failure.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace epub2pdf {

namespace engine {

quint64 unpack_budget(qint64 archive_size)
{
    const quint64 size = quint64(std::max<qint64>(archive_size, 0));
    return std::min(UNPACK_BASE_BUDGET + size * UNPACK_BUDGET_FACTOR, UNPACK_MAX_TOTAL);
}

QString safe_member_path(const QString &name)
{
    QString rest = name;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive ("C:") in front of the name.
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && rest.at(0).isLetter())
        rest.remove(0, 2);
    QStringList kept;
    for (const QString &step : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String(".") || step == QLatin1String(".."))
            continue;
        kept.append(step);
    }
    return kept.join(QLatin1Char('/'));
}

namespace {

struct Member {
    zip_uint64_t index;
    QString name;
    QString target;
    zip_uint64_t size;  // as the central directory declares it
    std::optional<quint32> crc;  // as the central directory declares it
    std::optional<ArchiveMember> whole;  // set when it can be read whole
};

// Per-thread buffers of the unpacking workers, kept from member to member
// (the streaming buffer made only when a member is streamed).
struct UnpackBuffers {
    std::vector<char> chunk;
    Bytes data;
    MemberReader reader;
};

void unpack_whole(zip_t *za, const Member &m, const QString &infile, UnpackBuffers &b)
{
    const size_t size = b.reader.read(za, *m.whole, infile, b.data);
    write_member_file(*m.whole, infile, m.target, b.data.data(), size);
}

void unpack_member(zip_t *za, const Member &m, const QString &infile, UnpackBuffers &b,
                   const std::atomic_bool *cancel, ArchivePictures *pictures)
{
    check_cancel(cancel);
    // A JPEG that can be read whole stays in the archive, unless a folder
    // is in the way of its file (unpacking it then fails).
    if (pictures && m.whole && is_picture_group_name(m.name) && !QFileInfo(m.target).isDir() &&
        pictures->add(za, m.target, *m.whole, &b.reader))
        return;
    if (m.whole) {
        unpack_whole(za, m, infile, b);
        if (pictures)
            pictures->note_unpacked(m.target, m.size, m.whole->crc);
        return;
    }
    std::vector<char> &buf = b.chunk;
    if (buf.empty())
        buf.resize(256 * 1024);
    zip_file_t *zf = zip_fopen_index(za, m.index, 0);
    if (!zf)
        fail(Failure{infile, m.name, FailureKind::CannotUnpack, QString::fromLocal8Bit(zip_strerror(za))});
    struct FileCloser {
        zip_file_t *zf;
        ~FileCloser() { zip_fclose(zf); }
    } file_closer{zf};
    QFile out(m.target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail_unpacking(infile, m.name, QStringLiteral("cannot create its file"), out);
    zip_uint64_t written = 0;
    for (;;) {
        check_cancel(cancel);
        const zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0)
            fail(Failure{infile, m.name, FailureKind::CannotUnpack, QString::fromLocal8Bit(zip_file_strerror(zf))});
        if (got == 0)
            break;
        // The reader does not stop at the declared size: a member whose
        // data runs on past it would fill the disk.
        written += zip_uint64_t(got);
        if (written > m.size)
            fail(Failure{infile, m.name, FailureKind::DamagedArchive,
                         "holds more data than its declared " + QString::number(m.size) + " bytes"});
        if (out.write(buf.data(), got) != got)
            fail_unpacking(infile, m.name, QStringLiteral("cannot write its file"), out);
    }
    if (!out.flush())
        fail_unpacking(infile, m.name, QStringLiteral("cannot write its file"), out);
    // libzip has checked the data against the CRC-32 at its end.
    if (pictures && m.crc && written == m.size)
        pictures->note_unpacked(m.target, m.size, *m.crc);
}

// True for a member that will likely stay in the archive (unpack_member
// decides by its content): one read whole, named as a JPEG.
bool stays_in_archive(const Member &m, const ArchivePictures *pictures)
{
    if (!pictures || !m.whole)
        return false;
    const PictureFormat *format = format_by_name(m.name);
    return format && format->groups && format->kept_kinds == std::vector<PictureInfo::Kind>{PictureInfo::Kind::Jpeg};
}

// Bytes a book's members declare for each thread that unpacks them.
constexpr quint64 UNPACK_BYTES_PER_THREAD = 4ull << 20;

// Makes `rel` and its parents below `root`, telling what is in the way.
// Folders in `made` are there already.
void make_folder(const QDir &root, const QString &rel, const QString &name, const QString &infile,
                 QSet<QString> *made = nullptr)
{
    if (made && made->contains(rel))
        return;
    if (root.mkpath(rel)) {
        if (made)
            made->insert(rel);
        return;
    }
    // Find the first step that is there but no folder.
    QString step_path;
    for (const QString &step : rel.split(QLatin1Char('/'))) {
        step_path = step_path.isEmpty() ? step : step_path + QLatin1Char('/') + step;
        const QFileInfo info(root.filePath(step_path));
        if (info.exists() && !info.isDir())
            fail(Failure{infile, name, FailureKind::CannotUnpack, step_path + " is a file, not a folder"});
    }
    const QString text = QString::fromLocal8Bit(std::strerror(errno));
    fail(Failure{infile, name, FailureKind::CannotUnpack, "cannot make the folder " + rel + ": " + text});
}

}  // namespace

void unpack_epub(const QString &infile, const QString &folder, ArchivePictures *pictures)
{
    zip_t *za = open_archive(infile);
    struct Closer {
        zip_t *za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count > zip_int64_t(UNPACK_MAX_MEMBERS))
        fail(Failure{infile, QString(), FailureKind::CannotUnpack,
                     "the archive has " + QString::number(count) + " members, more than " +
                         QString::number(UNPACK_MAX_MEMBERS)});

    // Members that share or overlap their data: a crafted or damaged
    // archive (one small entry listed a hundred times unpacks a hundred
    // times over).
    std::optional<std::vector<ZipSpan>> spans = zip_member_spans(infile);
    if (spans && spans->size() != size_t(count))
        spans.reset();
    if (spans) {
        const long long overlapping = first_overlapping_member(*spans);
        if (overlapping >= 0) {
            const char *raw = zip_get_name(za, zip_uint64_t(overlapping), ZIP_FL_ENC_GUESS);
            fail(Failure{infile, QString::fromUtf8(raw ? raw : "?"), FailureKind::DamagedArchive,
                         QStringLiteral("overlaps the data of another member")});
        }
    }

    // Folders first, then the files. A name given twice is unpacked once,
    // from its last member, as if the later had replaced the earlier.
    const QDir root(folder);
    std::vector<Member> files;
    QHash<QString, size_t> by_target;
    // Names as a file system that ignores case (Windows, macOS) sees them.
    // Two members that differ only in case would land in one file there,
    // the later replacing the earlier: a page silently swapped for another.
    // Such a book is damaged on every system, so that it converts alike
    // everywhere.
    QHash<QString, QString> by_folded;
    QSet<QString> made_folders;  // the parents made so far
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            fail(Failure{infile, QString(), FailureKind::CannotRead, QString::fromLocal8Bit(zip_strerror(za))});
        const QString name = QString::fromUtf8(raw);
        const QString rel = safe_member_path(name);
        if (rel.isEmpty())
            continue;
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            make_folder(root, rel, name, infile);
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            fail(Failure{infile, name, FailureKind::CannotRead, QString::fromLocal8Bit(zip_strerror(za))});
        const QString folded = folded_name(rel);
        if (const auto seen = by_folded.constFind(folded); seen != by_folded.cend() && *seen != rel)
            fail(Failure{infile, QString(), FailureKind::DamagedArchive,
                         "members " + *seen + " and " + rel + " differ only in case and would overwrite each other"});
        by_folded.insert(folded, rel);
        const QString parent = QFileInfo(rel).path();
        if (parent != QLatin1String("."))
            make_folder(root, parent, name, infile, &made_folders);
        // Members read whole are read at their offset when the layout is known.
        const ZipSpan *span = spans ? &(*spans)[size_t(i)] : nullptr;
        const Member m{zip_uint64_t(i), name, root.filePath(rel), st.size,
                       (st.valid & ZIP_STAT_CRC) ? std::optional<quint32>(st.crc) : std::nullopt,
                       whole_member(st, zip_uint64_t(i), name, span)};
        // Large members packed far tighter than pictures or text ever are.
        const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        if (m.size > UNPACK_RATIO_FROM && m.size / std::max<zip_uint64_t>(packed, 1) > UNPACK_MAX_RATIO)
            fail(Failure{infile, name, FailureKind::CannotUnpack, QString::number(m.size) +
                 " bytes packed into " + QString::number(packed) + " is more than " +
                 QString::number(UNPACK_MAX_RATIO) + " to 1"});
        auto it = by_target.find(m.target);
        if (it != by_target.end()) {
            files[*it] = m;
        } else {
            by_target.insert(m.target, files.size());
            files.push_back(m);
        }
    }

    // What the members declare is what lands on disk at most (none may
    // run past its declared size).
    const quint64 budget = unpack_budget(QFileInfo(infile).size());
    quint64 total = 0;
    for (const Member &m : files) {
        total += m.size;
        if (total > budget || total < m.size)
            fail(Failure{infile, QString(), FailureKind::CannotUnpack,
                         "its members declare more than " + QString::number(budget) +
                             " bytes unpacked, the limit for a book of " + QString::number(QFileInfo(infile).size()) +
                             " bytes"});
    }

    // Members are inflated on as many threads as there are cores (at most
    // four), each with its own handle on the archive; a small book is not
    // worth a thread (and a reading of the central directory) per core.
    // JPEGs read whole stay in the archive and cost only their header here:
    // a book of them is unpacked on one thread.
    quint64 to_write = 0;
    for (const Member &m : files)
        to_write += stays_in_archive(m, pictures) ? 0 : m.size;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t by_size = size_t(1 + to_write / UNPACK_BYTES_PER_THREAD);
    const size_t workers = std::min<size_t>({files.size(), by_size, std::max(1u, std::min(cores, 4u))});
    std::atomic<size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const std::atomic_bool *cancel = current_cancel();
    auto work = [&](zip_t *handle) {
        UnpackBuffers buffers;
        try {
            for (size_t k = next++; k < files.size(); k = next++)
                unpack_member(handle, files[k], infile, buffers, cancel, pictures);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure)
                failure = std::current_exception();
            next = files.size();
        }
    };
    std::vector<std::thread> threads;
    std::vector<zip_t *> handles;
    for (size_t t = 1; t < workers; ++t) {
        int code = 0;
        zip_t *extra = zip_open(path_bytes(infile).constData(), ZIP_RDONLY, &code);
        if (!extra)
            break;  // the threads already running manage without it
        handles.push_back(extra);
        threads.emplace_back(work, extra);
    }
    work(za);
    for (std::thread &t : threads)
        t.join();
    for (zip_t *h : handles)
        zip_discard(h);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace engine

}  // namespace epub2pdf

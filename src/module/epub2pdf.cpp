// Conversion driver and image-book writer.
#include "module/epub2pdf.h"

#include "common/product.h"
#include "module/archive_pictures.h"
#include "module/book_outline.h"
#include "module/book_toc.h"
#include "module/engine_internal.h"
#include "module/image_pages.h"
#include "module/pdfwriter.h"
#include "module/xmldoc.h"
#include "module/zip_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

namespace epub2pdf {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// ---------------------------------------------------------------------------
// Unpacking

QString zip_code_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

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
    std::optional<ArchiveMember> whole;  // set when it can be read whole
};

// Per-thread buffers of the unpacking workers, kept from member to member.
struct UnpackBuffers {
    std::vector<char> chunk = std::vector<char>(256 * 1024);
    ByteVector data;
    MemberReader reader;
};

// Names of the members that picture groups are made of.
bool is_picture_name(const QString &name)
{
    for (const char *ext : {".jpg", ".jpeg", ".png"})
        if (name.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

void unpack_whole(zip_t *za, const Member &m, const QString &infile, UnpackBuffers &b)
{
    b.reader.read(za, *m.whole, infile, b.data);
    write_member_file(*m.whole, infile, m.target, b.data);
}

void unpack_member(zip_t *za, const Member &m, const QString &infile, UnpackBuffers &b,
                   const std::atomic_bool *cancel, ArchivePictures *pictures)
{
    check_cancel(cancel);
    // A JPEG that can be read whole stays in the archive, unless a folder
    // is in the way of its file (unpacking it then fails).
    if (pictures && m.whole && is_picture_name(m.name) && !QFileInfo(m.target).isDir() &&
        pictures->add(za, m.target, *m.whole))
        return;
    if (m.whole)
        return unpack_whole(za, m, infile, b);
    std::vector<char> &buf = b.chunk;
    zip_file_t *zf = zip_fopen_index(za, m.index, 0);
    if (!zf)
        fail("Cannot unpack " + m.name + " from " + infile + ": " + QString::fromLocal8Bit(zip_strerror(za)));
    struct FileCloser {
        zip_file_t *zf;
        ~FileCloser() { zip_fclose(zf); }
    } file_closer{zf};
    QFile out(m.target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail("Cannot unpack " + m.name + " from " + infile + ": cannot create " + m.target + ": " + file_error(out));
    zip_uint64_t written = 0;
    for (;;) {
        check_cancel(cancel);
        const zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0)
            fail("Cannot unpack " + m.name + " from " + infile + ": " + QString::fromLocal8Bit(zip_file_strerror(zf)));
        if (got == 0)
            break;
        // The reader does not stop at the declared size: a member whose
        // data runs on past it would fill the disk.
        written += zip_uint64_t(got);
        if (written > m.size)
            fail("Damaged archive " + infile + ": member " + m.name + " holds more data than its declared " +
                 QString::number(m.size) + " bytes");
        if (out.write(buf.data(), got) != got)
            fail("Cannot unpack " + m.name + " from " + infile + ": cannot write " + m.target + ": " +
                 file_error(out));
    }
    if (!out.flush())
        fail("Cannot unpack " + m.name + " from " + infile + ": cannot write " + m.target + ": " + file_error(out));
}

// Makes `rel` and its parents below `root`, telling what is in the way.
void make_folder(const QDir &root, const QString &rel, const QString &name, const QString &infile)
{
    if (root.mkpath(rel))
        return;
    // Find the first step that is there but no folder.
    QString step_path;
    for (const QString &step : rel.split(QLatin1Char('/'))) {
        step_path = step_path.isEmpty() ? step : step_path + QLatin1Char('/') + step;
        const QFileInfo info(root.filePath(step_path));
        if (info.exists() && !info.isDir())
            fail("Cannot unpack " + name + " from " + infile + ": " + root.filePath(step_path) +
                 " is a file, not a folder");
    }
    const QString text = QString::fromLocal8Bit(std::strerror(errno));
    fail("Cannot unpack " + name + " from " + infile + ": cannot make the folder " + root.filePath(rel) + ": " + text);
}

zip_t *open_zip(const QString &infile)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(infile).constData(), ZIP_RDONLY, &code);
    if (!za)
        fail("Cannot open " + infile + " as a ZIP archive: " + zip_code_text(code));
    return za;
}

}  // namespace

void unpack_epub(const QString &infile, const QString &folder, ArchivePictures *pictures)
{
    zip_t *za = open_zip(infile);
    struct Closer {
        zip_t *za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count > zip_int64_t(UNPACK_MAX_MEMBERS))
        fail("Cannot unpack " + infile + ": the archive has " + QString::number(count) + " members, more than " +
             QString::number(UNPACK_MAX_MEMBERS));

    // Members that share or overlap their data: a crafted or damaged
    // archive (one small entry listed a hundred times unpacks a hundred
    // times over).
    if (const auto spans = zip_member_spans(infile); spans && spans->size() == size_t(count)) {
        const long long overlapping = first_overlapping_member(*spans);
        if (overlapping >= 0) {
            const char *raw = zip_get_name(za, zip_uint64_t(overlapping), ZIP_FL_ENC_GUESS);
            fail("Damaged archive " + infile + ": member " + QString::fromUtf8(raw ? raw : "?") +
                 " overlaps the data of another member");
        }
    }

    // Folders first, then the files. A name given twice is unpacked once,
    // from its last member, as if the later had replaced the earlier.
    const QDir root(folder);
    std::vector<Member> files;
    QHash<QString, size_t> by_target;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            fail("Cannot read " + infile + ": " + QString::fromLocal8Bit(zip_strerror(za)));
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
            fail("Cannot read " + name + " in " + infile + ": " + QString::fromLocal8Bit(zip_strerror(za)));
        const QString parent = QFileInfo(rel).path();
        if (parent != QLatin1String("."))
            make_folder(root, parent, name, infile);
        const Member m{zip_uint64_t(i), name, root.filePath(rel), st.size, whole_member(st, zip_uint64_t(i), name)};
        // Large members packed far tighter than pictures or text ever are.
        const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        if (m.size > UNPACK_RATIO_FROM && m.size / std::max<zip_uint64_t>(packed, 1) > UNPACK_MAX_RATIO)
            fail("Cannot unpack " + name + " from " + infile + ": " + QString::number(m.size) +
                 " bytes packed into " + QString::number(packed) + " is more than " +
                 QString::number(UNPACK_MAX_RATIO) + " to 1");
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
            fail("Cannot unpack " + infile + ": its members declare more than " + QString::number(budget) +
                 " bytes unpacked, the limit for a book of " + QString::number(QFileInfo(infile).size()) + " bytes");
    }

    // Members are inflated on as many threads as there are cores (at most
    // four), each with its own handle on the archive.
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t workers = std::min<size_t>({files.size(), std::max(1u, std::min(cores, 4u))});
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
        zip_t *extra = zip_open(QFile::encodeName(infile).constData(), ZIP_RDONLY, &code);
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

namespace {

// ---------------------------------------------------------------------------
// Finding the documents

struct Located {
    QString tocfile;
    QString navfile;
    QString opffile;
};

// Walks the folder in name order so that the same book always finds the
// same documents. Only regular files count: a folder named like a document
// is not one.
void walk(const QString &folder, Located &found)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                   QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            walk(entry.filePath(), found);
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString name = entry.fileName();
        if (name.endsWith(QLatin1String(".ncx"), Qt::CaseInsensitive))
            found.tocfile = entry.filePath();
        if (name.compare(QLatin1String("nav.xhtml"), Qt::CaseInsensitive) == 0)
            found.navfile = entry.filePath();
        if (name.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
            found.opffile = entry.filePath();
    }
}

}  // namespace

namespace engine {

QStringList picture_hrefs(const QString &opf_text, const QString &ext)
{
    // Text right after href=" up to the first ".<ext>", inside one
    // double-quoted value.
    const QRegularExpression re(QStringLiteral("(?<=href=\")[^\"\\r\\n]*?\\.") + QRegularExpression::escape(ext),
                                QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    auto it = re.globalMatch(opf_text);
    while (it.hasNext())
        found.append(it.next().captured(0));
    return found;
}

}  // namespace engine

void convert(const QString &infile, const QString &outfile, const std::atomic_bool *cancel)
{
    engine::CancelScope cancel_scope(cancel);
    engine::check_cancel();
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumark-XXXXXX")));
    if (!temp.isValid())
        fail("Cannot make a temporary folder: " + temp.errorString());
    temp.setAutoRemove(false);
    const QString root = temp.path();
    // The folder goes on every path out, failures included.
    struct Remover {
        QString path;
        ~Remover() { rmdir(path); }
    } remover{root};

    const QFileInfo in(infile);
    engine::ArchivePictures pictures(infile);
    if (in.isFile() && in.fileName().endsWith(QLatin1String(".epub"), Qt::CaseInsensitive))
        engine::unpack_epub(infile, root, &pictures);

    engine::ContainmentScope scope(root);
    engine::ArchiveScope archive_scope(&pictures);
    engine::PageSourceCache pages;
    Located found;
    walk(root, found);

    // Page-file list. Its failures matter only when no picture group
    // qualifies and the list is needed.
    QStringList filelist;
    std::exception_ptr pagelist_failure;
    QString pagelist_text;
    try {
        if (!found.navfile.isEmpty())
            filelist = parse_nav_xhtml(found.navfile);
        if (filelist.isEmpty() && !found.tocfile.isEmpty())
            filelist = parse_ncx(found.tocfile);
    } catch (const std::exception &e) {
        pagelist_failure = std::current_exception();
        pagelist_text = QString::fromUtf8(e.what());
    }

    bool img_pdf = false;
    PdfInfo info;
    engine::BookToc toc;
    // A later qualifying group replaces what an earlier one would write,
    // unless none of its pictures is there. So only the last group with a
    // picture is written, once: a failure then leaves nothing behind.
    QStringList winner;
    if (!found.opffile.isEmpty()) {
        const QString text = engine::read_utf8_file(found.opffile);
        info = engine::package_pdf_info(text.toUtf8(), found.opffile);
        toc = engine::read_book_toc(found.opffile);
        const QString opf_folder = QFileInfo(found.opffile).path();
        for (const char *ext : {"jpg", "jpeg", "png"}) {
            QStringList group;
            for (const QString &href : engine::picture_hrefs(text, QLatin1String(ext)))
                group.append(engine::join_ref(opf_folder, href));
            if (group.size() <= 1)
                continue;
            if (pagelist_failure && !img_pdf)
                LOG_ERROR("Failed to parse page list: " + pagelist_text);
            img_pdf = true;
            if (std::any_of(group.cbegin(), group.cend(), [&](const QString &path) {
                    return pictures.contains(path) || engine::is_usable_file(path);
                }))
                winner = group;
        }
        if (!winner.isEmpty())
            engine::write_picture_book(winner, outfile, info, &pictures, &toc);
    }
    if (!img_pdf) {
        if (pagelist_failure)
            std::rethrow_exception(pagelist_failure);
        pictures.write_out_all();  // pages may name them
        engine::merge_page_files(filelist, outfile, info, &toc);
    }
}

void images2pdf(const QStringList &images, const QString &outpdf, const PdfInfo &info)
{
    engine::write_picture_book(images, outpdf, info, nullptr);
}

void engine::write_picture_book(const QStringList &images, const QString &outpdf, const PdfInfo &info,
                                const ArchivePictures *archive, const BookToc *toc)
{
    // Repeated content is told by MD5 digest. Files of different sizes
    // cannot have the same content, so a digest is only computed for files
    // whose size another kept picture has. Picture files are never read
    // whole here: the digest and the probe read them in pieces (pictures
    // left in the archive are at most WHOLE_READ_MAX).
    auto md5_of = [archive](const QString &path) {
        return archive && archive->contains(path) ? archive->md5(path) : getFileMd5(path);
    };
    struct Kept {
        QString path;
        QByteArray digest;  // empty until needed
        int page;
    };
    engine::FirstPages first_pages;
    QHash<qint64, std::vector<Kept>> kept_by_size;
    std::vector<engine::PictureInfo> pictures;
    // A path met again names content already seen: it is not read again
    // (a package document may name one picture thousands of times).
    QSet<QString> seen_paths;
    for (const QString &path : images) {
        engine::check_cancel();
        if (seen_paths.contains(path))
            continue;
        seen_paths.insert(path);
        const bool in_archive = archive && archive->contains(path);
        if (!in_archive && !engine::is_usable_file(path))
            continue;
        const qint64 size = in_archive ? archive->size(path) : QFileInfo(path).size();
        std::vector<Kept> &same_size = kept_by_size[size];
        QByteArray digest;
        const Kept *repeated = nullptr;
        for (Kept &k : same_size) {
            if (digest.isEmpty())
                digest = QByteArray::fromHex(md5_of(path).toLatin1());
            if (k.digest.isEmpty())
                k.digest = QByteArray::fromHex(md5_of(k.path).toLatin1());
            if (!digest.isEmpty() && k.digest == digest) {
                repeated = &k;
                break;
            }
        }
        if (repeated) {
            first_pages.insert(path, repeated->page);
            continue;
        }
        pictures.push_back(in_archive ? archive->probe(path) : engine::probe_picture(path));
        same_size.push_back({path, digest, int(pictures.size()) - 1});
        first_pages.insert(path, int(pictures.size()) - 1);
    }
    if (pictures.empty())
        return;

    QPDF pdf;
    pdf.emptyPDF();
    engine::add_picture_pages(pdf, pictures);
    const QByteArray outline =
        toc ? engine::add_outline(pdf, *toc, first_pages, engine::PageSource::Pictures) : QByteArray();
    engine::write_pdf_file(pdf, outpdf, info,
                           engine::document_id_with(engine::picture_document_id(pictures, info), outline, info));
}

QString getFileMd5(const QString &filepath)
{
    if (!QFileInfo(filepath).isFile())
        return QString();
    QFile file(filepath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

void rmdir(const QString &directory)
{
    const QFileInfo info(directory);
    if (info.isSymLink() && info.isDir()) {
        // A link to a folder: the link goes, never what it points at.
        QFile::remove(directory);
        return;
    }
    if (info.isDir())
        QDir(directory).removeRecursively();
}

}  // namespace epub2pdf

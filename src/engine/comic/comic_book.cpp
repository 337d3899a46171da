#include "engine/comic/comic_book.h"

#include "common/name_order.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/comic/comic_archive.h"
#include "engine/comic/comic_info.h"
#include "engine/epub/book_toc.h"
#include "engine/epub/epub_book.h"
#include "engine/epub/picture_book.h"
#include "engine/epub/references.h"
#include "engine/epub/unpack.h"
#include "engine/failure.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"
#include "engine/temp_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace epub2pdf {

namespace engine {

namespace {

// Largest picture read whole for the cover thumbnail.
constexpr qint64 MAX_COVER_SIZE = qint64(64) << 20;

bool is_comic_info_name(const QString &rel)
{
    const int slash = int(rel.lastIndexOf(QLatin1Char('/')));
    return rel.mid(slash + 1).compare(QLatin1String("ComicInfo.xml"), Qt::CaseInsensitive) == 0;
}

QString folder_of(const QString &rel)
{
    const int slash = int(rel.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : rel.left(slash);
}

// Every file below `root`, as paths relative to it.
QStringList files_below(const QString &root)
{
    QStringList rels;
    const QDir base(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            rels.append(base.relativeFilePath(path));
    }
    return rels;
}

// The bookmarks of ComicInfo's pages (of the member `info_member`), each
// going to its picture.
BookToc comic_bookmarks(const ComicInfo &info, const QString &info_member, const QStringList &pages,
                        const QString &root, const QString &infile)
{
    BookToc toc;
    for (const ComicInfo::Page &page : info.pages) {
        if (page.bookmark.isEmpty())
            continue;
        if (page.image < 0 || page.image >= pages.size()) {
            warn(Failure{infile, info_member, FailureKind::Other,
                         "the bookmark \"" + page.bookmark + "\" names page " + QString::number(page.image) +
                             ", which the book does not have"},
                 QStringLiteral("it is left out"));
            continue;
        }
        toc.entries.push_back({page.bookmark, QDir(root).filePath(pages.at(page.image)), -1});
    }
    return toc;
}

// A ComicInfo.xml that cannot be read is told of and left out: the book
// converts without what it would give.
void comic_info_left_out(const std::exception &e, const QString &info_member, const QString &infile)
{
    Failure failure = failure_of(e);
    if (failure.book.isEmpty())
        failure.book = infile;
    if (failure.member.isEmpty())
        failure.member = info_member;
    warn(failure, QStringLiteral("it is left out"));
}

ComicInfo read_comic_info(const QByteArray &bytes, const QString &name, const QString &infile)
{
    try {
        return parse_comic_info(bytes, name);
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        comic_info_left_out(e, name, infile);
    }
    return ComicInfo();
}

}  // namespace

bool is_comic_page(const QString &rel)
{
    const QStringList steps = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return false;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('.')) || step.compare(QLatin1String("__MACOSX"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (steps.last().compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0)
        return false;
    return format_by_name(steps.last()) != nullptr;
}

bool comic_page_before(const QString &a, const QString &b)
{
    const QStringList sa = a.split(QLatin1Char('/'));
    const QStringList sb = b.split(QLatin1Char('/'));
    for (int i = 0; i < sa.size() && i < sb.size(); ++i) {
        // A folder's pages come after the files beside it only by name: a
        // step is compared with a step, whatever follows it.
        const int order = compare_names(sa.at(i), sb.at(i));
        if (order != 0)
            return order < 0;
    }
    return sa.size() < sb.size();
}

QStringList comic_pages(const QStringList &rels)
{
    QStringList pages;
    QSet<QString> seen;
    for (const QString &rel : rels) {
        if (is_comic_page(rel) && !seen.contains(rel)) {
            seen.insert(rel);
            pages.append(rel);
        }
    }
    std::sort(pages.begin(), pages.end(), comic_page_before);
    return pages;
}

QString comic_info_member(const QStringList &rels, const QStringList &pages)
{
    const QString beside = pages.isEmpty() ? QString() : folder_of(pages.first());
    QString found;
    for (const QString &rel : rels) {
        if (!is_comic_info_name(rel))
            continue;
        const QString folder = folder_of(rel);
        if (folder.isEmpty())
            return rel;
        if (found.isEmpty() && !beside.isEmpty() && folder == beside)
            found = rel;
    }
    return found;
}

void convert_comic(const QString &infile, const QString &outfile, const ConvertOptions &options,
                   BookContext &context)
{
    const QFileInfo in(infile);
    if (!in.isFile())
        fail(Failure{infile, QString(), in.exists() ? FailureKind::NotABook : FailureKind::NoSuchFile, QString()});
    // What names a file in the folder names its member: the context turns
    // the one into the other in every failure and warning.
    const TempFolder temp;
    context.root = temp.path();
    const QString root = temp.path();

    const ComicKind kind = comic_kind(infile);
    ArchivePictures pictures(infile);
    if (kind == ComicKind::Zip) {
        refuse_encrypted_zip(infile);
        unpack_epub(infile, root, &pictures);
    } else {
        unpack_comic_archive(infile, root, &pictures);
    }
    ContainmentScope scope(root);
    ArchiveScope archive_scope(&pictures);

    // The members: the files unpacked, and the JPEGs left in the archive.
    QStringList rels = files_below(root);
    const QDir base(root);
    for (const QString &path : pictures.paths())
        rels.append(base.relativeFilePath(path));
    const QStringList pages = comic_pages(rels);
    if (pages.isEmpty())
        fail(Failure{infile, QString(), FailureKind::NoPages, QString()});

    ComicInfo info;
    const QString info_member = comic_info_member(rels, pages);
    if (!info_member.isEmpty()) {
        try {
            info = parse_comic_info(read_whole_file(base.filePath(info_member)), info_member);
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &e) {
            comic_info_left_out(e, info_member, infile);
        }
    }
    const PdfInfo pdf_info = comic_pdf_info(info, infile);
    const BookToc toc = comic_bookmarks(info, info_member, pages, root, infile);
    QStringList paths;
    for (const QString &page : pages)
        paths.append(base.filePath(page));
    write_picture_book(paths, outfile, pdf_info, options, &pictures, &toc);
    // The writer writes a whole PDF or nothing; nothing when not one of the
    // pages could be made a picture of.
    if (QFileInfo(outfile).size() <= 0)
        fail(Failure{infile, QString(), FailureKind::NoPages, QString()});
}

MetaMap comic_meta(const QString &infile, const QString &cover_path)
{
    MetaMap meta;
    try {
        // One pass for the names and ComicInfo.xml (read whatever is there:
        // which one counts is known only once every name is), a second one
        // to the cover's member.
        QStringList rels;
        QHash<QString, int> last_index;
        QHash<QString, QByteArray> infos;
        {
            ComicReader reader(infile);
            ComicEntry entry;
            while (reader.next(entry)) {
                rels.append(entry.rel);
                last_index.insert(entry.rel, entry.index);
                if (is_comic_info_name(entry.rel) && infos.size() < 16 &&
                    (entry.size < 0 || entry.size <= MAX_COMIC_INFO_SIZE))
                    infos.insert(entry.rel, reader.read_all(MAX_COMIC_INFO_SIZE));
            }
        }
        const QStringList pages = comic_pages(rels);
        const QString info_member = comic_info_member(rels, pages);
        ComicInfo info;
        if (infos.contains(info_member))
            info = read_comic_info(infos.value(info_member), info_member, infile);
        const QString title = info.book_title();
        const QString author = info.book_author();
        if (!title.isEmpty())
            meta.append({QStringLiteral("title"), title});
        if (!author.isEmpty())
            meta.append({QStringLiteral("creator"), author});
        if (!info.language.isEmpty())
            meta.append({QStringLiteral("language"), info.language});
        if (cover_path.isEmpty() || pages.isEmpty())
            return meta;
        const int front = info.front_cover();
        const QString cover = pages.at(front >= 0 && front < pages.size() ? front : 0);
        const int wanted = last_index.value(cover, -1);
        ComicReader reader(infile);
        ComicEntry entry;
        while (reader.next(entry)) {
            if (entry.index == wanted) {
                write_cover(reader.read_all(MAX_COVER_SIZE), cover_path);
                break;
            }
        }
    } catch (const std::exception &) {
        // Whatever was collected is the answer; reading metadata never fails.
    }
    return meta;
}

}  // namespace engine

}  // namespace epub2pdf

// The conversion of one book: unpacked into a temporary folder, its
// documents found, then written as a picture book or from its page list.
#include "engine/epub2pdf.h"

#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/book_toc.h"
#include "engine/epub/epub_book.h"
#include "engine/epub/package.h"
#include "engine/epub/page_list.h"
#include "engine/epub/picture_book.h"
#include "engine/epub/references.h"
#include "engine/epub/unpack.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"
#include "engine/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace epub2pdf {

namespace {

// The documents of an unpacked book.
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

void engine::convert_epub(const QString &infile, const QString &outfile, const ConvertOptions &options)
{
    // The cancellation points of the engine's folders, and the threads they
    // start, find the flag through the scope; everything else of the
    // options is handed down.
    engine::CancelScope cancel_scope(options.cancel);
    engine::check_cancel();
    // The folder goes on every path out, failures included.
    const engine::TempFolder temp;
    const QString root = temp.path();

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
        for (const QString &ext : engine::picture_group_extensions()) {
            QStringList group;
            for (const QString &href : engine::picture_hrefs(text, ext))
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
            engine::write_picture_book(winner, outfile, info, options, &pictures, &toc);
    }
    if (!img_pdf) {
        if (pagelist_failure)
            std::rethrow_exception(pagelist_failure);
        pictures.write_out_all();  // pages may name them
        engine::merge_page_files(filelist, outfile, info, &toc, options);
    }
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

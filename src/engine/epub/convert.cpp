// The conversion of one book: unpacked into a temporary folder, its
// documents found, then written as a picture book or from its page list.
#include "engine/epub2pdf.h"

#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/failure.h"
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
#include "engine/xmldoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <libxml/tree.h>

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

namespace {

// The members of an encryption.xml (its text) that are encrypted, not just
// obfuscated as fonts are (the two font obfuscation methods), as the
// archive names them.
QStringList encrypted_members(const QByteArray &encryption_xml)
{
    static const QLatin1String ENC_NS("http://www.w3.org/2001/04/xmlenc#");
    // Fonts obfuscated so that they are not copied out alone: the book is
    // not encrypted, and fonts are not read by the conversion anyway.
    static const QStringList OBFUSCATIONS{QStringLiteral("http://www.idpf.org/2008/embedding"),
                                          QStringLiteral("http://ns.adobe.com/pdf/enc#RC")};
    const engine::XmlDocument doc = engine::XmlDocument::parseXml(encryption_xml, QStringLiteral("META-INF/encryption.xml"));
    const QList<QPair<QString, QString>> ns{{QStringLiteral("enc"), ENC_NS}};
    QStringList members;
    QSet<QString> seen;
    for (xmlNodePtr data : doc.select(QStringLiteral("//enc:EncryptedData"), ns)) {
        const QList<xmlNodePtr> methods = doc.select(QStringLiteral("enc:EncryptionMethod"), ns, data);
        const QString method = methods.isEmpty() ? QString() : engine::attribute(methods.first(), "Algorithm").trimmed();
        if (OBFUSCATIONS.contains(method))
            continue;
        for (xmlNodePtr ref : doc.select(QStringLiteral("enc:CipherData/enc:CipherReference"), ns, data)) {
            // Relative to the root of the archive, percent-encoded as a URI.
            const QString uri = engine::attribute(ref, "URI");
            QString name = QDir::cleanPath(QUrl::fromPercentEncoding(uri.toUtf8()).replace(QLatin1Char('\\'), QLatin1Char('/')));
            while (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")))
                name.remove(0, name.startsWith(QLatin1Char('/')) ? 1 : 2);
            if (name == QLatin1String(".") || name.startsWith(QLatin1String("../")))
                continue;
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                members.append(name);
            }
        }
    }
    return members;
}

// The members that META-INF/encryption.xml names as encrypted, as paths
// below `root`. A list that cannot be read is told of and passed over: the
// members it would name fail to read anyway.
QSet<QString> encrypted_paths(const QString &root)
{
    const QString list = QDir(root).filePath(QStringLiteral("META-INF/encryption.xml"));
    if (!QFileInfo(list).isFile())
        return {};
    QSet<QString> paths;
    try {
        for (const QString &name : encrypted_members(engine::read_whole_file(list)))
            paths.insert(QDir::cleanPath(QDir(root).filePath(name)));
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        Failure failure = engine::failure_of(e);
        failure.member = QStringLiteral("META-INF/encryption.xml");
        engine::warn(failure, QStringLiteral("the book is taken as not encrypted"));
    }
    return paths;
}

void convert_unpacked(const QString &outfile, const QString &root, engine::ArchivePictures &pictures,
                      const ConvertOptions &options)
{
    engine::ContainmentScope scope(root);
    engine::ArchiveScope archive_scope(&pictures);
    engine::PageSourceCache pages;
    Located found;
    walk(root, found);

    // Page-file list. Its failures matter only when no picture group
    // qualifies and the list is needed.
    QStringList filelist;
    std::exception_ptr pagelist_failure;
    Failure pagelist_text;
    try {
        if (!found.navfile.isEmpty())
            filelist = parse_nav_xhtml(found.navfile);
        if (filelist.isEmpty() && !found.tocfile.isEmpty())
            filelist = parse_ncx(found.tocfile);
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        pagelist_failure = std::current_exception();
        pagelist_text = engine::failure_of(e);
    }

    bool img_pdf = false;
    PdfInfo info;
    engine::BookToc toc;
    // A later qualifying group replaces what an earlier one would write,
    // unless none of its pictures is there. So only the last group with a
    // picture is written, once: a failure then leaves nothing behind.
    QStringList winner;
    QString winner_ext;
    QStringList left_out;  // the extensions of the groups a later one replaced
    qsizetype left_out_pictures = 0;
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
                engine::warn(pagelist_text, QString(), QStringLiteral("Failed to parse page list: "));
            img_pdf = true;
            if (std::any_of(group.cbegin(), group.cend(), [&](const QString &path) {
                    return pictures.contains(path) || engine::is_usable_file(path);
                })) {
                if (!winner.isEmpty()) {
                    left_out.append(winner_ext);
                    left_out_pictures += winner.size();
                }
                winner = group;
                winner_ext = ext;
            }
        }
        // The pages are one group's; the pictures of the others are not
        // passed over in silence.
        if (!left_out.isEmpty())
            engine::warn(Failure{QString(), QString(), FailureKind::Other,
                                 QStringLiteral("%1 pictures (%2) are left out: the pages are the %3 pictures only")
                                     .arg(left_out_pictures)
                                     .arg(left_out.join(QStringLiteral(", ")), winner_ext)});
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

}  // namespace

void engine::convert_epub(const QString &infile, const QString &outfile, const ConvertOptions &options,
                          engine::BookContext &context)
{
    // The folder goes on every path out, failures included; the context
    // keeps its path, so that what names it is told by member names.
    const engine::TempFolder temp;
    context.root = temp.path();

    const QFileInfo in(infile);
    engine::ArchivePictures pictures(infile);
    if (in.isFile() && in.fileName().endsWith(QLatin1String(".epub"), Qt::CaseInsensitive)) {
        engine::unpack_epub(infile, context.root, &pictures);
        context.encrypted = encrypted_paths(context.root);
    }
    convert_unpacked(outfile, context.root, pictures, options);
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

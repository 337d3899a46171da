#include "engine/epub/picture_book.h"

#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/book_outline.h"
#include "engine/epub2pdf.h"
#include "engine/pdf_writer.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/document_id.h"
#include "engine/pictures/picture_pages.h"
#include "engine/pictures/picture_probe.h"
#include "engine/progress.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <qpdf/QPDF.hh>

#include <memory>
#include <vector>

namespace epub2pdf {

void images2pdf(const QStringList &images, const QString &outpdf, const PdfInfo &info)
{
    engine::write_picture_book(images, outpdf, info, ConvertOptions(), nullptr);
}

void engine::write_picture_book(const QStringList &images, const QString &outpdf, const PdfInfo &info,
                                const ConvertOptions &options, const ArchivePictures *archive, const BookToc *toc)
{
    // One page for each distinct content, at its first place. Two files can
    // only have the same content when their sizes and CRC-32s agree, and the
    // archive's central directory gives both without reading a byte: only
    // pictures that share both are told apart by MD5 digest, so a book
    // without repeated pictures hashes nothing. A file whose CRC-32 the
    // archive does not give (one that no conversion unpacked) is compared
    // with every kept picture of its size.
    auto md5_of = [archive](const QString &path) {
        return archive && archive->contains(path) ? archive->md5(path) : getFileMd5(path);
    };
    struct Kept {
        QString path;
        bool crc_known;
        quint32 crc;
        QByteArray digest;  // empty until needed
        int page;
    };
    engine::FirstPages first_pages;
    QHash<quint64, std::vector<Kept>> kept_by_size;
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
        quint64 size = 0;
        quint32 crc = 0;
        const bool crc_known = archive && archive->size_and_crc(path, size, crc);
        if (!crc_known)
            size = quint64(in_archive ? archive->size(path) : QFileInfo(path).size());
        std::vector<Kept> &same_size = kept_by_size[size];
        QByteArray digest;
        const Kept *repeated = nullptr;
        for (Kept &k : same_size) {
            if (crc_known && k.crc_known && k.crc != crc)
                continue;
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
        same_size.push_back({path, crc_known, crc, digest, int(pictures.size()) - 1});
        first_pages.insert(path, int(pictures.size()) - 1);
    }
    if (pictures.empty())
        return;

    const auto progress = std::make_shared<engine::PageProgress>(int(pictures.size()), options);
    QPDF pdf;
    pdf.emptyPDF();
    engine::add_picture_pages(pdf, pictures, progress);
    const QByteArray outline =
        toc ? engine::add_outline(pdf, *toc, first_pages, engine::PageSource::Pictures) : QByteArray();
    engine::write_pdf_file(pdf, outpdf, info,
                           engine::document_id_with(engine::picture_document_id(pictures, info), outline, info));
    progress->finish();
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

}  // namespace epub2pdf

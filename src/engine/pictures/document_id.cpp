/*
 * Digests the title, author and reading direction, then one line of probed values per picture, so
 * the pictures' order counts too.
 */
#include "engine/pictures/document_id.h"

#include "engine/epub2pdf.h"

#include <QCryptographicHash>

namespace epub2pdf {

namespace engine {

QByteArray picture_document_id(const std::vector<PictureInfo> &pictures, const PdfInfo &info)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Zero bytes separate the fields: "ab" with "c" differs from "a" with "bc".
    md5.addData(info.title.toUtf8() + '\0' + info.author.toUtf8() + '\0' + (info.rtl ? "rtl" : "ltr"));
    for (const PictureInfo &p : pictures) {
        // Spaces likewise keep 1 by 23 pixels apart from 12 by 3.
        const QByteArray page = QStringLiteral("\n%1 %2 %3 %4 %5 %6 %7")
                                    .arg(int(p.kind))
                                    .arg(int(p.color))
                                    .arg(p.width)
                                    .arg(p.height)
                                    .arg(p.bpc)
                                    .arg(p.file_size)
                                    .arg(p.content_crc)
                                    .toLatin1();
        md5.addData(page);
    }
    return md5.result();
}

}  // namespace engine

}  // namespace epub2pdf

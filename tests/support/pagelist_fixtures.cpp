/*
 * Builds small PDFs, XHTML pages, navigation documents and NCX files in memory, and has helpers to
 * write bytes to disk and to read page widths back from a PDF. The XHTML builders nest: image
 * pages and navigation documents are bodies put into the same page shell. Text is inserted
 * verbatim, so callers pass markup and attribute values that are already escaped.
 */
#include "pagelist_fixtures.h"
#include "common/file_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

QByteArray makePdf(const QList<QSize> &sizes, const QString &label, bool doc_data)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize &s = sizes.at(i);
        // The arg calls run one after another, so `label` must not hold a marker such as %2, which
        // a later call would fill. QString::arg has no escape for a percent sign: both at the
        // start stay, and PDF reads that line as a comment.
        const std::string content = QStringLiteral("%% %1 page %2\n0.2 0.4 0.6 rg 0 0 %3 %4 re f\n")
                                        .arg(label)
                                        .arg(i + 1)
                                        .arg(s.width())
                                        .arg(s.height())
                                        .toStdString();
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            QStringLiteral("<< /Type /Page /MediaBox [0 0 %1 %2] /Resources << >> >>").arg(s.width()).arg(s.height()).toStdString());
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // False appends the page after those already there, which keeps the order of `sizes`.
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    if (doc_data) {
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Source title) /Author (Source author) >>"));
        // Document information hangs from the trailer, while the outline belongs to the catalog
        // that getRoot returns.
        pdf.getTrailer().replaceKey("/Info", info);
        QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
        pdf.getRoot().replaceKey("/Outlines", outlines);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A fixed /ID instead of one that varies by run: the same arguments then give the same bytes.
    writer.setStaticID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // Copies the bytes, since the writer's buffer is released on return.
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

QList<int> pdfPageWidths(const QString &path)
{
    QList<int> widths;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path_bytes(path).constData());
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // getAttribute also finds a MediaBox inherited from a parent page node. The width is
            // right edge minus left, rounded: [10 0 210 300] gives 200.
            QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
            widths.append(static_cast<int>(std::lround(box.getArrayItem(2).getNumericValue() -
                                                       box.getArrayItem(0).getNumericValue())));
        }
    } catch (const std::exception &) {
        // An exception halfway must not leave the widths of the first pages looking like a full
        // answer.
        widths.clear();
    }
    return widths;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray xhtmlPage(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
                          "<head><title>Page</title></head>\n"
                          "<body>\n%1\n</body>\n</html>\n")
        .arg(body)
        .toUtf8();
}

QByteArray imgPage(const QString &src)
{
    return xhtmlPage(QStringLiteral("<div><img src=\"%1\" alt=\"\"/></div>").arg(src));
}

QByteArray navDocument(const QString &navs)
{
    return xhtmlPage(navs);
}

QString pageListNav(const QStringList &hrefs, const QString &type)
{
    QString items;
    // Both values go into one arg call, which does not scan inserted text again, so an href such
    // as "a%20b.pdf" stays whole. The link texts count from 1.
    for (int i = 0; i < hrefs.size(); ++i)
        items += QStringLiteral("  <li><a href=\"%1\">%2</a></li>\n").arg(hrefs.at(i), QString::number(i + 1));
    return QStringLiteral("<nav epub:type=\"%1\" hidden=\"\">\n<ol>\n%2</ol>\n</nav>").arg(type, items);
}

QByteArray ncxDocument(const QString &points, const QString &doctype)
{
    // `doctype` lands between the XML declaration and the root element, the place XML requires,
    // and must bring its own line break.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "%1"
                          "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                          "<head/>\n<docTitle><text>Book</text></docTitle>\n"
                          "<navMap>\n%2</navMap>\n</ncx>\n")
        .arg(doctype, points)
        .toUtf8();
}

QString navPoint(const QString &src, int order)
{
    // The order number fills all three %1 markers: order 4 gives id "n4", playOrder "4" and the
    // label "4".
    return QStringLiteral("<navPoint id=\"n%1\" playOrder=\"%1\"><navLabel><text>%1</text></navLabel>"
                          "<content src=\"%2\"/></navPoint>\n")
        .arg(QString::number(order), src);
}

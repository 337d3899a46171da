// Page-list branch: page files listed by the navigation document or the NCX,
// and the PDF page merge.
#include "module/epub2pdf.h"

QStringList parse_nav_xhtml(const QString &)
{
    return {};
}

QStringList parse_ncx(const QString &)
{
    return {};
}

QString get_xhtml_src(const QString &)
{
    return {};
}

void merge_pdf(const QStringList &, const QString &, const PdfInfo &)
{
}

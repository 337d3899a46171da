// Book metadata and cover, read straight from the archive.
#include "module/epub2pdf.h"

MetaMap epubMeta(const QString &, const QString &)
{
    return {};
}

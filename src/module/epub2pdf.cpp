// Conversion driver and image-book writer.
#include "module/epub2pdf.h"

QString meta_value(const MetaMap &meta, const QString &key)
{
    for (const auto &kv : meta) {
        if (kv.first == key)
            return kv.second;
    }
    return QString();
}

void convert(const QString &, const QString &)
{
}

void images2pdf(const QStringList &, const QString &, const PdfInfo &)
{
}

QString getFileMd5(const QString &)
{
    return {};
}

void rmdir(const QString &)
{
}

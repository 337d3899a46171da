/*
 * Prints a book's metadata as one line of JSON on standard output. epubMeta supplies the key and
 * value pairs and receives the cover path; each key and value then passes through the escaping
 * function, and the object is put together by hand as UTF-16 text. It is converted to UTF-8 once,
 * at the end.
 */
#include "meta_command.h"

#include "engine/epub2pdf.h"

#include <cstdio>

namespace {

QString json_string(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

}  // namespace

int meta_command(const QString &epub_path, const QString &cover_path)
{
    // Keys stay in the map's order, which a JSON object type would not keep.
    const epub2pdf::MetaMap meta = epub2pdf::epubMeta(epub_path, cover_path);
    QString json = QStringLiteral("{");
    // The comma precedes every pair but the first, so an empty map prints {}.
    for (int i = 0; i < meta.size(); ++i) {
        if (i > 0)
            json += QLatin1Char(',');
        json += json_string(meta.at(i).first) + QLatin1Char(':') + json_string(meta.at(i).second);
    }
    json += QLatin1String("}\n");
    const QByteArray utf8 = json.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
    return 0;
}

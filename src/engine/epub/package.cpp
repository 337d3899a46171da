#include "engine/epub/package.h"

#include "engine/xmldoc.h"

#include <QStringView>

#include <libxml/tree.h>

#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

const char *const DC_NS = "http://purl.org/dc/elements/1.1/";

// Longer language values are no language tags (those have a few dozen
// characters at most) and are not given to the PDF.
const qsizetype MAX_LANGUAGE_TAG = 64;

// Dublin Core 1.1 elements (without contributor), in the order of the map.
const char *const DC_NAMES[] = {"title",      "creator", "subject", "description", "publisher",
                                "date",       "type",    "format",  "identifier",  "source",
                                "language",   "relation", "coverage", "rights"};

}  // namespace

MetaMap package_metadata(const XmlDocument &opf)
{
    MetaMap meta;
    const QList<QPair<QString, QString>> ns = {{QStringLiteral("dc"), QLatin1String(DC_NS)}};
    for (const char *name : DC_NAMES) {
        const auto elements = opf.select(QStringLiteral("//dc:") + QLatin1String(name), ns);
        if (elements.isEmpty())
            continue;
        QStringList texts;
        for (xmlNodePtr element : elements)
            texts.append(leading_text(element));
        meta.append({QLatin1String(name), texts.join(QLatin1Char(','))});
    }
    return meta;
}

PdfInfo package_pdf_info(const QByteArray &opf_bytes, const QString &name)
{
    PdfInfo info;
    try {
        const XmlDocument opf = XmlDocument::parseXml(opf_bytes, name);
        for (const auto &field : package_metadata(opf)) {
            if (field.first == QLatin1String("title"))
                info.title = field.second.trimmed();
            else if (field.first == QLatin1String("creator"))
                info.author = field.second.trimmed();
        }
        const auto languages =
            opf.select(QStringLiteral("//dc:language"), {{QStringLiteral("dc"), QLatin1String(DC_NS)}});
        if (!languages.isEmpty()) {
            const QString language = leading_text(languages.first()).trimmed();
            if (language.size() <= MAX_LANGUAGE_TAG)
                info.lang = language;
        }
        for (xmlNodePtr spine : opf.select(QStringLiteral("//*[local-name()='spine']"))) {
            const QString direction = attribute(spine, "page-progression-direction");
            if (!direction.isNull())
                info.rtl = direction == QLatin1String("rtl");
        }
    } catch (const std::exception &) {
        // A package document that is not well-formed gives no document
        // information; its picture references may still be found.
    }
    return info;
}

QStringList picture_hrefs(const QString &opf_text, const QString &ext)
{
    // Text right after href=" up to the first ".<ext>", inside one
    // double-quoted value (what (?<=href=")[^"\r\n]*?\.<ext> matches, case
    // ignored), found in one pass without a pattern to compile.
    static const QString key = QStringLiteral("href=\"");
    const QString dot_ext = QLatin1Char('.') + ext;
    const qsizetype n = opf_text.size();
    QStringList found;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = opf_text.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype start = at + key.size();
        qsizetype end = -1;
        for (qsizetype i = start; i < n; ++i) {
            const QChar c = opf_text.at(i);
            if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                break;
            if (c == QLatin1Char('.') && i + dot_ext.size() <= n &&
                QStringView(opf_text).mid(i, dot_ext.size()).compare(dot_ext, Qt::CaseInsensitive) == 0) {
                end = i + dot_ext.size();
                break;
            }
        }
        if (end < 0) {
            from = at + 1;
            continue;
        }
        // A match holds no quote, so the next href=" starts after it.
        found.append(opf_text.mid(start, end - start));
        from = end;
    }
    return found;
}

}  // namespace engine

}  // namespace epub2pdf

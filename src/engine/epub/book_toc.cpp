#include "engine/epub/book_toc.h"
#include "engine/failure.h"

#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/references.h"
#include "engine/epub2pdf.h"
#include "engine/xmldoc.h"

#include <QFileInfo>
#include <QHash>
#include <QTextBoundaryFinder>

#include <libxml/tree.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace epub2pdf {

namespace engine {

namespace {

const char *const OPF_NS = "http://www.idpf.org/2007/opf";
const char *const NCX_NS = "http://www.daisy.org/z3986/2005/ncx/";
const QLatin1String NCX_TYPE("application/x-dtbncx+xml");

// Characters of a label read before its white space is collapsed: labels
// are indented in the markup, but not by thousands of blanks.
constexpr qsizetype RAW_LABEL = 16 * MAX_TOC_LABEL;

bool is_blank(QChar c)
{
    // White space as markup has it; other spaces (no-break, ideographic)
    // are part of the text.
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// True when the white-space separated words of `value` hold `word`.
bool has_word(const QString &value, QLatin1String word)
{
    qsizetype start = 0;
    const qsizetype n = value.size();
    while (start < n) {
        while (start < n && is_blank(value.at(start)))
            ++start;
        qsizetype end = start;
        while (end < n && !is_blank(value.at(end)))
            ++end;
        if (end > start && QStringView(value).mid(start, end - start) == word)
            return true;
        start = end;
    }
    return false;
}

bool named(xmlNodePtr element, const char *name)
{
    return xmlStrcasecmp(element->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// The file a link goes to: its fragment cut off, joined to the folder of the
// document that holds it. Empty for a link out of the book ("http:",
// "mailto:"): a scheme before the first "/".
QString link_target(const QString &folder, const QString &href)
{
    const QString ref = href.left(href.indexOf(QLatin1Char('#')));
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon > 0 && (ref.indexOf(QLatin1Char('/')) < 0 || colon < ref.indexOf(QLatin1Char('/'))))
        return QString();
    return join_ref(folder, ref);
}

void log_cut(const QString &file)
{
    LOG_DEBUG(failure_text(completed(
        Failure{QString(), file, FailureKind::Other,
                QStringLiteral("only the first %1 entries of the table of contents are read").arg(MAX_TOC_ENTRIES)},
        BookScope::current())));
}

// The table of contents is not needed to convert the book: its failure is
// a warning. An encrypted one does not stop a book whose pages can be read,
// so its warning does not say that the book cannot be converted.
void warn_toc_failure(const std::exception &e)
{
    Failure why = failure_of(e);
    if (why.kind == FailureKind::Encrypted) {
        why.kind = FailureKind::Other;
        why.detail = QStringLiteral("encrypted (DRM)");
    }
    warn(why, QString(), QStringLiteral("Failed to read the table of contents: "));
}

// The label of a navigation document's entry: the text of its a or span,
// else that element's title, else the alt text of a picture in it.
QString nav_label(xmlNodePtr element)
{
    QString label = toc_label(all_text(element, RAW_LABEL));
    if (label.isEmpty())
        label = toc_label(attribute(element, "title").left(RAW_LABEL));
    if (label.isEmpty())
        label = toc_label(attribute(first_descendant_named(element, "img"), "alt").left(RAW_LABEL));
    return label;
}

// The first nav of a navigation document whose epub:type holds `type`.
xmlNodePtr find_nav(const XmlDocument &html, QLatin1String type)
{
    for (xmlNodePtr nav : descendants_named(reinterpret_cast<xmlNodePtr>(html.doc()), "nav"))
        if (has_word(attribute(nav, "epub:type"), type))
            return nav;
    return nullptr;
}

const QLatin1String RENDITION_VOCABULARY("http://www.idpf.org/vocab/rendition/#");

// The prefixes that name the rendition vocabulary in a package document:
// "rendition" (reserved) and any that its prefix attribute maps to it
// ("r: http://www.idpf.org/vocab/rendition/#").
QStringList rendition_prefixes(const QString &declared)
{
    QStringList prefixes{QStringLiteral("rendition")};
    const QStringList words = declared.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < words.size(); ++i) {
        if (words.at(i).endsWith(QLatin1Char(':')) && words.at(i).size() > 1 && words.at(i + 1) == RENDITION_VOCABULARY)
            prefixes.append(words.at(i).chopped(1));
    }
    return prefixes;
}

// `name` of the rendition vocabulary, as one of `prefixes` writes it.
bool is_rendition(QStringView word, const QStringList &prefixes, QLatin1String name)
{
    const qsizetype colon = word.indexOf(QLatin1Char(':'));
    if (colon < 0 || word.mid(colon + 1) != name)
        return false;
    return prefixes.contains(word.left(colon).toString());
}

// What the words of an itemref's properties say of its place; `place`
// starts with the book's own rendition:spread.
void read_place(const QString &properties, const QStringList &prefixes, SpinePlace &place)
{
    for (const QString &word : properties.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("page-spread-left") || is_rendition(word, prefixes, QLatin1String("page-spread-left")))
            place.side = SpreadSide::Left;
        else if (word == QLatin1String("page-spread-right") ||
                 is_rendition(word, prefixes, QLatin1String("page-spread-right")))
            place.side = SpreadSide::Right;
        else if (is_rendition(word, prefixes, QLatin1String("page-spread-center")))
            place.side = SpreadSide::Center;
        else if (is_rendition(word, prefixes, QLatin1String("spread-none")))
            place.no_spread = true;
        else if (is_rendition(word, prefixes, QLatin1String("spread-landscape")) ||
                 is_rendition(word, prefixes, QLatin1String("spread-portrait")) ||
                 is_rendition(word, prefixes, QLatin1String("spread-both")) ||
                 is_rendition(word, prefixes, QLatin1String("spread-auto")))
            place.no_spread = false;
    }
}

}  // namespace

QString toc_label(const QString &text)
{
    QString label;
    label.reserve(std::min<qsizetype>(text.size(), MAX_TOC_LABEL + 1));
    bool blank = false;
    for (const QChar c : text) {
        if (is_blank(c)) {
            blank = !label.isEmpty();
            continue;
        }
        if (blank)
            label += QLatin1Char(' ');
        blank = false;
        label += c;
        if (label.size() > MAX_TOC_LABEL)
            break;
    }
    if (label.size() <= MAX_TOC_LABEL)
        return label;
    // Cut where a character (a whole grapheme: a letter with its accents, a
    // surrogate pair) ends, leaving room for the ellipsis.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    graphemes.setPosition(MAX_TOC_LABEL - 1);
    qsizetype cut = graphemes.isAtBoundary() ? graphemes.position() : graphemes.toPreviousBoundary();
    if (cut <= 0) {
        // One grapheme longer than the bound: cut between code points.
        cut = MAX_TOC_LABEL - 1;
        if (label.at(cut - 1).isHighSurrogate())
            --cut;
    }
    QString cut_label = label.left(cut);
    while (!cut_label.isEmpty() && cut_label.back() == QLatin1Char(' '))
        cut_label.chop(1);
    return cut_label + QChar(0x2026);
}

std::vector<TocEntry> read_nav_toc(const QString &navfile)
{
    const QString text = read_utf8_file(navfile);
    const XmlDocument html = XmlDocument::parseHtml(text.toUtf8(), navfile);
    xmlNodePtr toc = find_nav(html, QLatin1String("toc"));
    std::vector<TocEntry> entries;
    if (!toc)
        return entries;

    // Each li is an entry, nested in the li around it. Its label and link
    // are the first a or span inside it that no inner li holds.
    const QString folder = QFileInfo(navfile).path();
    struct Open {
        xmlNodePtr li;
        int entry;
        bool labelled;
    };
    std::vector<Open> open;
    bool cut = false;
    walk_elements(
        toc,
        [&](xmlNodePtr element) {
            if (named(element, "li")) {
                check_cancel();
                if (entries.size() >= size_t(MAX_TOC_ENTRIES)) {
                    cut = true;
                    return WalkStep::Stop;
                }
                entries.push_back({QString(), QString(), open.empty() ? -1 : open.back().entry});
                open.push_back({element, int(entries.size()) - 1, false});
                return WalkStep::Into;
            }
            if (!open.empty() && !open.back().labelled && (named(element, "a") || named(element, "span"))) {
                TocEntry &entry = entries[size_t(open.back().entry)];
                entry.title = nav_label(element);
                const QString href = named(element, "a") ? attribute(element, "href") : QString();
                if (!href.isNull())
                    entry.target = link_target(folder, href);
                open.back().labelled = true;
                return WalkStep::Over;
            }
            return WalkStep::Into;
        },
        [&](xmlNodePtr element) {
            if (!open.empty() && open.back().li == element)
                open.pop_back();
        });
    if (cut)
        log_cut(navfile);
    return entries;
}

std::vector<TocEntry> read_ncx_toc(const QString &ncxfile)
{
    const XmlDocument ncx = XmlDocument::parseXml(read_whole_file(ncxfile), ncxfile);
    std::vector<TocEntry> entries;
    const auto maps = ncx.select(QStringLiteral("/ncx:ncx/ncx:navMap"), {{QStringLiteral("ncx"), QLatin1String(NCX_NS)}});
    if (maps.isEmpty())
        return entries;

    const QString folder = QFileInfo(ncxfile).path();
    // Points still to be read, each with the entry it is nested in; the
    // next one to read is at the back.
    std::vector<std::pair<xmlNodePtr, int>> pending;
    auto push_points = [&pending](xmlNodePtr parent_node, int parent_entry) {
        const size_t first = pending.size();
        for (xmlNodePtr child = parent_node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar *>("navPoint")) &&
                child->ns && xmlStrEqual(child->ns->href, reinterpret_cast<const xmlChar *>(NCX_NS)))
                pending.emplace_back(child, parent_entry);
        }
        std::reverse(pending.begin() + qsizetype(first), pending.end());
    };
    push_points(maps.first(), -1);
    while (!pending.empty()) {
        check_cancel();
        if (entries.size() >= size_t(MAX_TOC_ENTRIES)) {
            log_cut(ncxfile);
            break;
        }
        const auto [point, parent] = pending.back();
        pending.pop_back();
        TocEntry entry;
        entry.parent = parent;
        xmlNodePtr label = first_child_element(point, "navLabel", NCX_NS);
        entry.title = toc_label(all_text(first_child_element(label, "text", NCX_NS), RAW_LABEL));
        const QString src = attribute(first_child_element(point, "content", NCX_NS), "src");
        if (!src.isNull())
            entry.target = link_target(folder, src);
        entries.push_back(entry);
        push_points(point, int(entries.size()) - 1);
    }
    return entries;
}

std::vector<TocEntry> read_nav_page_list(const QString &navfile)
{
    const QString text = read_utf8_file(navfile);
    const XmlDocument html = XmlDocument::parseHtml(text.toUtf8(), navfile);
    std::vector<TocEntry> entries;
    xmlNodePtr list = find_nav(html, QLatin1String("page-list"));
    if (!list)
        return entries;
    // Each link is a printed page.
    const QString folder = QFileInfo(navfile).path();
    bool cut = false;
    walk_elements(list, [&](xmlNodePtr element) {
        if (!named(element, "a"))
            return WalkStep::Into;
        check_cancel();
        if (entries.size() >= size_t(MAX_TOC_ENTRIES)) {
            cut = true;
            return WalkStep::Stop;
        }
        TocEntry entry;
        entry.title = nav_label(element);
        const QString href = attribute(element, "href");
        if (!href.isNull())
            entry.target = link_target(folder, href);
        entries.push_back(entry);
        return WalkStep::Over;
    });
    if (cut)
        log_cut(navfile);
    return entries;
}

std::vector<TocEntry> read_ncx_page_list(const QString &ncxfile)
{
    const XmlDocument ncx = XmlDocument::parseXml(read_whole_file(ncxfile), ncxfile);
    const QList<QPair<QString, QString>> ns = {{QStringLiteral("ncx"), QLatin1String(NCX_NS)}};
    std::vector<TocEntry> entries;
    const QString folder = QFileInfo(ncxfile).path();
    for (xmlNodePtr target : ncx.select(QStringLiteral("/ncx:ncx/ncx:pageList/ncx:pageTarget"), ns)) {
        check_cancel();
        if (entries.size() >= size_t(MAX_TOC_ENTRIES)) {
            log_cut(ncxfile);
            break;
        }
        TocEntry entry;
        xmlNodePtr label = first_child_element(target, "navLabel", NCX_NS);
        entry.title = toc_label(all_text(first_child_element(label, "text", NCX_NS), RAW_LABEL));
        if (entry.title.isEmpty())
            entry.title = toc_label(attribute(target, "value").left(RAW_LABEL));
        const QString src = attribute(first_child_element(target, "content", NCX_NS), "src");
        if (!src.isNull())
            entry.target = link_target(folder, src);
        entries.push_back(entry);
    }
    return entries;
}

BookToc read_book_toc(const QString &opffile)
{
    BookToc toc;
    try {
        const XmlDocument opf = XmlDocument::parseXml(read_whole_file(opffile), opffile);
        const QList<QPair<QString, QString>> ns = {{QStringLiteral("opf"), QLatin1String(OPF_NS)}};
        const QString folder = QFileInfo(opffile).path();

        QHash<QString, QString> href_by_id;
        QString nav_href;
        QString ncx_href;
        for (xmlNodePtr item : opf.select(QStringLiteral("/opf:package/opf:manifest/opf:item"), ns)) {
            const QString href = attribute(item, "href");
            if (href.isEmpty())
                continue;
            const QString id = attribute(item, "id");
            if (!id.isNull() && !href_by_id.contains(id))
                href_by_id.insert(id, href);
            if (nav_href.isNull() && has_word(attribute(item, "properties"), QLatin1String("nav")))
                nav_href = href;
            if (ncx_href.isNull() && attribute(item, "media-type").trimmed() == NCX_TYPE)
                ncx_href = href;
        }
        // The book's own rendition:spread: only "none" keeps its pages
        // apart ("landscape", "both", "auto" and the old "portrait" pair
        // them: a PDF viewer has no orientation to wait for).
        const auto packages = opf.select(QStringLiteral("/opf:package"), ns);
        const QStringList prefixes = rendition_prefixes(packages.isEmpty() ? QString() : attribute(packages.first(), "prefix"));
        SpinePlace book_place;
        for (xmlNodePtr meta : opf.select(QStringLiteral("/opf:package/opf:metadata/opf:meta[@property]"), ns)) {
            if (is_rendition(attribute(meta, "property").trimmed(), prefixes, QLatin1String("spread")))
                book_place.no_spread = leading_text(meta).trimmed() == QLatin1String("none");
        }
        const auto spines = opf.select(QStringLiteral("/opf:package/opf:spine"), ns);
        if (!spines.isEmpty()) {
            for (xmlNodePtr itemref : opf.select(QStringLiteral("opf:itemref"), ns, spines.first())) {
                const QString href = href_by_id.value(attribute(itemref, "idref"));
                if (href.isEmpty())
                    continue;
                toc.spine.append(join_ref(folder, href));
                SpinePlace place = book_place;
                read_place(attribute(itemref, "properties"), prefixes, place);
                toc.spine_places.push_back(place);
            }
            const QString named_ncx = href_by_id.value(attribute(spines.first(), "toc"));
            if (!named_ncx.isEmpty())
                ncx_href = named_ncx;
        }

        if (!nav_href.isNull()) {
            try {
                toc.entries = read_nav_toc(join_ref(folder, nav_href));
                toc.page_list = read_nav_page_list(join_ref(folder, nav_href));
            } catch (const Cancelled &) {
                throw;
            } catch (const std::exception &e) {
                warn_toc_failure(e);
            }
        }
        if ((toc.entries.empty() || toc.page_list.empty()) && !ncx_href.isNull()) {
            const QString ncx = join_ref(folder, ncx_href);
            if (toc.entries.empty())
                toc.entries = read_ncx_toc(ncx);
            if (toc.page_list.empty()) {
                try {
                    toc.page_list = read_ncx_page_list(ncx);
                } catch (const Cancelled &) {
                    throw;
                } catch (const std::exception &e) {
                    // Only the page numbers are lost: the table of contents
                    // above says whether the NCX is damaged.
                    LOG_DEBUG(QStringLiteral("Failed to read the page list: ") + QString::fromUtf8(e.what()));
                }
            }
        }
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        warn_toc_failure(e);
    }
    return toc;
}

}  // namespace engine

}  // namespace epub2pdf

#include "engine/epub/book_outline.h"
#include "engine/failure.h"

#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/book_toc.h"
#include "engine/epub/references.h"
#include "engine/epub2pdf.h"
#include "engine/pictures/picture_formats.h"
#include "engine/xmldoc.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>

#include <libxml/tree.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstring>
#include <exception>

namespace epub2pdf {

namespace engine {

namespace {

// Pages whose reading failed are logged up to this many times a book.
constexpr int MAX_PAGE_FAILURES_LOGGED = 10;

// Files that are no page: a target of this kind that gave no output page
// has no destination, and is not read as a page.
bool is_source_name(const QString &path)
{
    return is_picture_or_pdf_name(path);
}

// True for an element named `name`, with or without a prefix ("svg:image").
bool local_name_is(xmlNodePtr element, const char *name)
{
    const char *full = reinterpret_cast<const char *>(element->name);
    const char *colon = std::strrchr(full, ':');
    return qstricmp(colon ? colon + 1 : full, name) == 0;
}

class Destinations {
public:
    Destinations(const BookToc &toc, const FirstPages &pages, PageSource source)
        : toc_(toc), pages_(pages), source_(source), from_spine_(size_t(toc.spine.size()), UNKNOWN)
    {
        // A page listed again keeps its first place.
        for (int i = toc.spine.size() - 1; i >= 0; --i)
            spine_index_.insert(toc.spine.at(i), i);
    }

    int of(const QString &target)
    {
        if (target.isEmpty())
            return -1;
        const auto page = pages_.constFind(target);
        if (page != pages_.constEnd())
            return *page;
        if (is_source_name(target))
            return -1;
        const auto at = spine_index_.constFind(target);
        return at == spine_index_.constEnd() ? own_page(target) : from_spine(*at);
    }

    // The first output page among what `target` alone shows, or -1.
    int alone(const QString &target)
    {
        if (target.isEmpty())
            return -1;
        const auto page = pages_.constFind(target);
        if (page != pages_.constEnd())
            return *page;
        return is_source_name(target) ? -1 : own_page(target);
    }

private:
    static constexpr int UNKNOWN = -2;

    // The first output page among what `page` shows, or -1. Each page is
    // read once.
    int own_page(const QString &page)
    {
        const auto known = own_.constFind(page);
        if (known != own_.constEnd())
            return *known;
        int first = -1;
        for (const QString &file : sources_of(page)) {
            const auto it = pages_.constFind(file);
            if (it != pages_.constEnd()) {
                first = *it;
                break;
            }
        }
        own_.insert(page, first);
        return first;
    }

    // The first output page from the spine's page `start` on. Every page
    // passed on the way gets the same answer, so that the spine is read at
    // most once however many entries there are.
    int from_spine(int start)
    {
        const int n = int(from_spine_.size());
        int found = -1;
        int k = start;
        for (; k < n; ++k) {
            if (from_spine_[size_t(k)] != UNKNOWN) {
                found = from_spine_[size_t(k)];
                break;
            }
            check_cancel();
            const int own = own_page(toc_.spine.at(k));
            if (own >= 0) {
                found = own;
                break;
            }
        }
        for (int i = start; i <= k && i < n; ++i)
            from_spine_[size_t(i)] = found;
        return found;
    }

    // Paths of the files `page` shows, in document order; none when it
    // cannot be read.
    QStringList sources_of(const QString &page)
    {
        QStringList files;
        const QString folder = QFileInfo(page).path();
        try {
            if (source_ == PageSource::PageFiles) {
                const QString src = get_xhtml_src(page);
                if (!src.isEmpty())
                    files.append(join_ref(folder, src));
                return files;
            }
            const QString text = read_utf8_file(page);
            const XmlDocument html = XmlDocument::parseHtml(text.toUtf8(), page);
            walk_elements(reinterpret_cast<xmlNodePtr>(html.doc()), [&](xmlNodePtr element) {
                QString ref;
                if (local_name_is(element, "img")) {
                    ref = attribute(element, "src");
                } else if (local_name_is(element, "image")) {
                    ref = attribute(element, "xlink:href");
                    if (ref.isEmpty())
                        ref = attribute(element, "href");
                }
                if (!ref.isEmpty())
                    files.append(join_ref(folder, ref));
                return WalkStep::Into;
            });
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &e) {
            if (++failures_ <= MAX_PAGE_FAILURES_LOGGED)
                LOG_DEBUG(QStringLiteral("Table of contents: a page gives no destination: ") +
                          failure_text(completed(failure_of(e), BookScope::current())));
        }
        return files;
    }

    const BookToc &toc_;
    const FirstPages &pages_;
    const PageSource source_;
    QHash<QString, int> spine_index_;
    std::vector<int> from_spine_;
    QHash<QString, int> own_;
    int failures_ = 0;
};

}  // namespace

class PageDestinations::Impl : public Destinations {
public:
    using Destinations::Destinations;
};

PageDestinations::PageDestinations(const BookToc &toc, const FirstPages &pages, PageSource source)
    : impl_(std::make_unique<Impl>(toc, pages, source))
{
}

PageDestinations::~PageDestinations() = default;

int PageDestinations::of(const QString &target)
{
    return impl_->of(target);
}

int PageDestinations::alone(const QString &target)
{
    return impl_->alone(target);
}

std::vector<int> toc_destinations(const BookToc &toc, const FirstPages &pages, PageSource source)
{
    PageDestinations destinations(toc, pages, source);
    return entry_destinations(toc.entries, destinations);
}

std::vector<int> entry_destinations(const std::vector<TocEntry> &entries, PageDestinations &destinations)
{
    std::vector<int> out;
    out.reserve(entries.size());
    for (const TocEntry &entry : entries) {
        check_cancel();
        out.push_back(destinations.of(entry.target));
    }
    return out;
}

std::vector<int> spine_destinations(const BookToc &toc, PageDestinations &destinations)
{
    std::vector<int> out;
    out.reserve(size_t(toc.spine.size()));
    for (const QString &page : toc.spine) {
        check_cancel();
        out.push_back(destinations.alone(page));
    }
    return out;
}

QByteArray add_outline(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageSource source)
{
    PageDestinations destinations(toc, pages, source);
    return add_outline(pdf, toc, pages, destinations);
}

QByteArray add_outline(QPDF &pdf, const BookToc &toc, const FirstPages &pages, PageDestinations &destinations)
{
    if (toc.entries.empty() || pages.isEmpty())
        return QByteArray();
    const std::vector<int> destination = entry_destinations(toc.entries, destinations);
    std::vector<QPDFPageObjectHelper> page_objects = QPDFPageDocumentHelper(pdf).getAllPages();
    const int page_count = int(page_objects.size());

    // The outline's tree: an entry without a destination gives way to its
    // children, which go to its nearest ancestor that has one; below the
    // deepest level, entries go on as siblings of their would-be parent.
    const size_t n = toc.entries.size();
    std::vector<int> nearest(n, -1);  // the entry itself when kept, else its nearest kept ancestor
    std::vector<int> parent(n, -1);   // of kept entries: the kept entry they are nested in
    std::vector<int> depth(n, 0);
    std::vector<size_t> kept;
    for (size_t i = 0; i < n; ++i) {
        const int up = toc.entries[i].parent;
        const int ancestor = up >= 0 && size_t(up) < i ? nearest[size_t(up)] : -1;
        const int page = destination[i];
        if (page < 0 || page >= page_count) {
            nearest[i] = ancestor;
            continue;
        }
        int p = ancestor;
        if (p >= 0 && depth[size_t(p)] >= MAX_TOC_DEPTH)
            p = parent[size_t(p)];
        parent[i] = p;
        depth[i] = p >= 0 ? depth[size_t(p)] + 1 : 1;
        nearest[i] = int(i);
        kept.push_back(i);
    }
    if (kept.empty())
        return QByteArray();

    QCryptographicHash digest(QCryptographicHash::Md5);
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items(n);
    std::vector<int> first_child(n, -1);
    std::vector<int> last_child(n, -1);
    int top_first = -1;
    int top_last = -1;
    for (size_t i : kept) {
        check_cancel();
        const TocEntry &entry = toc.entries[i];
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.title.toStdString()));
        // Keeps the reader's zoom: pages are pictures of any shape (tall
        // strips, wide spreads), which fitting the whole page would shrink.
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({page_objects[size_t(destination[i])].getObjectHandle(),
                                                             QPDFObjectHandle::newName("/XYZ"),
                                                             QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull(),
                                                             QPDFObjectHandle::newNull()}));
        const int p = parent[i];
        item.replaceKey("/Parent", p >= 0 ? items[size_t(p)] : outlines);
        int &first = p >= 0 ? first_child[size_t(p)] : top_first;
        int &last = p >= 0 ? last_child[size_t(p)] : top_last;
        if (last >= 0) {
            items[size_t(last)].replaceKey("/Next", item);
            item.replaceKey("/Prev", items[size_t(last)]);
        } else {
            first = int(i);
        }
        last = int(i);
        items[i] = item;
        digest.addData(QStringLiteral("%1 %2 ").arg(depth[i]).arg(destination[i]).toUtf8() + entry.title.toUtf8() + '\n');
    }

    // Every item is open: /Count is the number of its descendants.
    std::vector<int> count(n, 0);
    int total = 0;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const size_t i = *it;
        if (first_child[i] >= 0) {
            items[i].replaceKey("/First", items[size_t(first_child[i])]);
            items[i].replaceKey("/Last", items[size_t(last_child[i])]);
            items[i].replaceKey("/Count", QPDFObjectHandle::newInteger(count[i]));
        }
        if (parent[i] >= 0)
            count[size_t(parent[i])] += 1 + count[i];
        else
            total += 1 + count[i];
    }
    outlines.replaceKey("/First", items[size_t(top_first)]);
    outlines.replaceKey("/Last", items[size_t(top_last)]);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(total));

    QPDFObjectHandle root = pdf.getRoot();
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    return digest.result();
}

QByteArray document_id_with(const QByteArray &id, const QByteArray &outline, const PdfInfo &info)
{
    if (outline.isEmpty() && info.lang.isEmpty())
        return id;
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(id);
    md5.addData("\noutline " + outline.toHex());
    md5.addData("\nlang " + info.lang.toUtf8());
    return md5.result();
}

}  // namespace engine

}  // namespace epub2pdf

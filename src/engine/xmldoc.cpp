#include "engine/xmldoc.h"
#include "engine/failure.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

void init_libxml()
{
    // Thread-safe one-time initialisation (books are read on worker threads).
    static const bool ready = [] {
        xmlInitParser();
        return true;
    }();
    (void)ready;
}

QString from_xml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

const xmlChar *to_xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

int checked_size(const QByteArray &bytes, const QString &name)
{
    if (bytes.size() > INT_MAX)
        fail(FailureKind::CannotRead, name, QStringLiteral("too large"));
    return static_cast<int>(bytes.size());
}

// Appends text to `out` up to `limit` characters; false once full.
bool append_bounded(QString &out, const xmlChar *text, qsizetype limit = MAX_TEXT)
{
    if (!text)
        return true;
    if (out.size() >= limit)
        return false;
    const qsizetype room = limit - out.size();
    const char *raw = reinterpret_cast<const char *>(text);
    // At most `room` characters are wanted; each takes at most 4 bytes.
    const size_t length = strnlen(raw, size_t(room) * 4);
    QString piece = QString::fromUtf8(raw, qsizetype(length));
    if (piece.size() > room) {
        piece.truncate(room);
        out += piece;
        return false;
    }
    out += piece;
    return true;
}

// Appends the character data of `node`'s children up to the first element
// (or, with `whole`, of every descendant). Returns true when an element was
// met and reading stops there, or when the text is full.
bool collect_text(xmlNodePtr first, xmlDocPtr doc, QString &out, int depth, bool whole, qsizetype limit = MAX_TEXT)
{
    for (xmlNodePtr child = first; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            if (!whole)
                return true;
            if (depth < 256 && collect_text(child->children, doc, out, depth + 1, whole, limit))
                return true;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (!append_bounded(out, child->content, limit))
                return true;
            break;
        case XML_ENTITY_REF_NODE: {
            // Only entities declared inside the document carry text: external
            // ones are never loaded, so they contribute nothing. Expansion
            // stops at MAX_TEXT characters, however often an entity is used.
            xmlEntityPtr ent = xmlGetDocEntity(doc, child->name);
            if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY && depth < 16) {
                if (collect_text(ent->children, doc, out, depth + 1, whole, limit))
                    return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return false;
}

// Pre-order walk without recursion, so that deeply nested markup cannot
// exhaust the stack.
void collect_named(xmlNodePtr top, const xmlChar *name, QList<xmlNodePtr> &out, bool first_only)
{
    if (!top)
        return;
    xmlNodePtr node = top->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (xmlStrcasecmp(node->name, name) == 0) {
                out.append(node);
                if (first_only)
                    return;
            }
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node && node != top && !node->next)
            node = node->parent;
        if (!node || node == top)
            return;
        node = node->next;
    }
}

}  // namespace

XmlDocument::~XmlDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

XmlDocument::XmlDocument(XmlDocument &&other) noexcept : doc_(other.doc_)
{
    other.doc_ = nullptr;
}

XmlDocument &XmlDocument::operator=(XmlDocument &&other) noexcept
{
    if (this != &other) {
        if (doc_)
            xmlFreeDoc(doc_);
        doc_ = other.doc_;
        other.doc_ = nullptr;
    }
    return *this;
}

XmlDocument XmlDocument::parseXml(const QByteArray &bytes, const QString &name)
{
    init_libxml();
    const int size = checked_size(bytes, name);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw std::runtime_error("Out of memory while parsing XML");
    // No XML_PARSE_NOENT (it would load external entities), no DTDLOAD, no
    // DTDVALID/DTDATTR; NONET as a second lock. libxml2's own limits against
    // entity expansion stay on (no XML_PARSE_HUGE).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    const QByteArray url = name.toUtf8();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), size, url.constData(), nullptr, options);
    if (!doc || !ctxt->wellFormed) {
        QString message = ctxt->lastError.message ? from_xml(reinterpret_cast<const xmlChar *>(ctxt->lastError.message)).trimmed()
                                                  : QStringLiteral("not well-formed");
        if (ctxt->lastError.line > 0)
            message += QStringLiteral(" (line %1)").arg(ctxt->lastError.line);
        if (doc)
            xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        fail(FailureKind::DamagedDocument, name, message);
    }
    xmlFreeParserCtxt(ctxt);
    return XmlDocument(doc);
}

XmlDocument XmlDocument::parseHtml(const QByteArray &utf8, const QString &name)
{
    init_libxml();
    const int size = checked_size(utf8, name);
    if (size == 0)
        return XmlDocument();
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    const QByteArray url = name.toUtf8();
    return XmlDocument(htmlReadMemory(utf8.constData(), size, url.constData(), "UTF-8", options));
}

QList<xmlNodePtr> XmlDocument::select(const QString &xpath, const QList<QPair<QString, QString>> &namespaces,
                                      xmlNodePtr context) const
{
    QList<xmlNodePtr> result;
    if (!doc_)
        return result;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    if (!ctx)
        throw std::runtime_error("Out of memory while evaluating XPath");
    for (const auto &ns : namespaces)
        xmlXPathRegisterNs(ctx, to_xml(ns.first.toUtf8().constData()), to_xml(ns.second.toUtf8().constData()));
    if (context)
        ctx->node = context;
    const QByteArray expr = xpath.toUtf8();
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(to_xml(expr.constData()), ctx);
    if (!obj) {
        xmlXPathFreeContext(ctx);
        throw std::runtime_error(("Invalid XPath: " + xpath).toStdString());
    }
    if (obj->type == XPATH_NODESET && obj->nodesetval) {
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i)
            result.append(obj->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return result;
}

QString attribute(xmlNodePtr node, const char *name)
{
    if (!node)
        return QString();
    // The value is put together here rather than by libxml2: an attribute
    // keeps its entity references, and one 100 KB entity used thousands of
    // times would expand to gigabytes.
    xmlAttrPtr attr = xmlHasNsProp(node, to_xml(name), nullptr);
    if (!attr)
        return QString();
    QString text = QLatin1String("");
    if (attr->type == XML_ATTRIBUTE_NODE)
        collect_text(attr->children, node->doc, text, 0, true);
    else if (attr->type == XML_ATTRIBUTE_DECL)  // a default from the document's own DTD
        append_bounded(text, reinterpret_cast<xmlAttributePtr>(attr)->defaultValue);
    return text;
}

QString leading_text(xmlNodePtr element)
{
    QString out = QLatin1String("");
    if (element)
        collect_text(element->children, element->doc, out, 0, false);
    return out;
}

QString all_text(xmlNodePtr element, qsizetype limit)
{
    QString out = QLatin1String("");
    if (element)
        collect_text(element->children, element->doc, out, 0, true, std::min(limit, MAX_TEXT));
    return out;
}

QList<xmlNodePtr> descendants_named(xmlNodePtr node, const char *name)
{
    QList<xmlNodePtr> out;
    collect_named(node, to_xml(name), out, false);
    return out;
}

xmlNodePtr first_descendant_named(xmlNodePtr node, const char *name)
{
    QList<xmlNodePtr> out;
    collect_named(node, to_xml(name), out, true);
    return out.isEmpty() ? nullptr : out.first();
}

void walk_elements(xmlNodePtr top, const std::function<WalkStep(xmlNodePtr)> &enter,
                   const std::function<void(xmlNodePtr)> &leave)
{
    xmlNodePtr node = top ? top->children : nullptr;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            const WalkStep step = enter(node);
            if (step == WalkStep::Stop)
                return;
            if (step == WalkStep::Into) {
                if (node->children) {
                    node = node->children;
                    continue;
                }
                if (leave)
                    leave(node);
            }
        }
        // On to the next sibling, leaving every element whose children are
        // all walked.
        while (!node->next) {
            node = node->parent;
            if (!node || node == top)
                return;
            if (leave)
                leave(node);
        }
        node = node->next;
    }
}

xmlNodePtr first_child_element(xmlNodePtr node, const char *name, const char *ns)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, to_xml(name)) && child->ns &&
            xmlStrEqual(child->ns->href, to_xml(ns)))
            return child;
    }
    return nullptr;
}

}  // namespace engine

}  // namespace epub2pdf

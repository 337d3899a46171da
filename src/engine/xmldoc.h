// Small owning wrappers over libxml2 for the engine: parsing XML and HTML with
// safe options, namespace-aware XPath queries and a few tree helpers.
//
// Parsing never loads a DTD, never loads or substitutes an external entity
// and never touches the network. Predefined entities, character references
// and entities declared inside the document's own subset resolve.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

struct _xmlDoc;
struct _xmlNode;
using xmlDocPtr = _xmlDoc *;
using xmlNodePtr = _xmlNode *;

namespace epub2pdf {


namespace engine {

class XmlDocument {
public:
    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(XmlDocument &&other) noexcept;
    XmlDocument &operator=(XmlDocument &&other) noexcept;
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Parses well-formed XML. Throws std::runtime_error with the parser's
    // message (and `name`, used in messages only) when it is not well formed.
    static XmlDocument parseXml(const QByteArray &bytes, const QString &name);
    // Parses with the lenient HTML parser (names folded to lower case, no
    // namespaces: "epub:type" is a plain attribute name). `utf8` must be
    // UTF-8 text. Never fails on bad markup; throws only when libxml2 gives
    // no document at all.
    static XmlDocument parseHtml(const QByteArray &utf8, const QString &name);

    xmlDocPtr doc() const { return doc_; }

    // Nodes selected by `xpath` in document order, evaluated with `context`
    // (the document when null) and the given prefix -> namespace bindings.
    // Throws std::runtime_error for an expression libxml2 rejects.
    QList<xmlNodePtr> select(const QString &xpath, const QList<QPair<QString, QString>> &namespaces = {},
                             xmlNodePtr context = nullptr) const;

private:
    explicit XmlDocument(xmlDocPtr doc) : doc_(doc) {}
    xmlDocPtr doc_ = nullptr;
};

// Longest text (in characters) that the text functions below give: entities
// declared in a document may expand to any size, so expansion stops here.
constexpr qsizetype MAX_TEXT = qsizetype(1) << 20;

// Value of the attribute `name` that has no namespace, or a null QString when
// the element has none. Entities expanded; at most MAX_TEXT characters.
QString attribute(xmlNodePtr node, const char *name);

// Character data directly inside `element` up to its first child element:
// text, CDATA and the text of entities declared in the document. Not trimmed.
// At most MAX_TEXT characters.
QString leading_text(xmlNodePtr element);
// All character data below `element`, child elements' included, entities
// expanded as above. At most `limit` (and MAX_TEXT) characters.
QString all_text(xmlNodePtr element, qsizetype limit = MAX_TEXT);

// The elements below `node` (not itself) in document order whose lower-case
// name is `name` (for documents from the HTML parser).
QList<xmlNodePtr> descendants_named(xmlNodePtr node, const char *name);
// The first such element, or null.
xmlNodePtr first_descendant_named(xmlNodePtr node, const char *name);

// Walks the elements below `top` (not itself) in document order, without
// recursion. `enter` is called on each element and tells whether to go into
// it; `leave`, when given, is called once an element that was gone into has
// been walked through. The walk ends early when `enter` says Stop.
enum class WalkStep { Into, Over, Stop };
void walk_elements(xmlNodePtr top, const std::function<WalkStep(xmlNodePtr)> &enter,
                   const std::function<void(xmlNodePtr)> &leave = {});

// First direct child element of `node` with local name `name` in namespace
// `ns`, or null.
xmlNodePtr first_child_element(xmlNodePtr node, const char *name, const char *ns);

}  // namespace engine

}  // namespace epub2pdf

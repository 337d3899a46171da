// The package document: the book's metadata, the PDF's document information,
// and the picture references that make a picture book.
#pragma once

#include "engine/epub2pdf.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace epub2pdf {

namespace engine {

// The book's metadata as the book list shows it, and the PDF's document
// information from the same values (title and creator trimmed), with the
// page direction and the first language; empty when the package document is not well-formed XML.
// `name` is used in messages only.
PdfInfo package_pdf_info(const QByteArray &opf, const QString &name);

class XmlDocument;
// Dublin Core fields of a parsed package document: the metadata map of
// epubMeta ("title", "creator", ... in their fixed order; several elements
// of one name joined by ","; each the text before its first child element).
MetaMap package_metadata(const XmlDocument &opf);

// Picture references of one extension in a package document's text, in
// text order: what follows href=" up to the first ".<ext>" (case ignored)
// within the same double-quoted value.
QStringList picture_hrefs(const QString &opf_text, const QString &ext);

}  // namespace engine

}  // namespace epub2pdf

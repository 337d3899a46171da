/*
 * Turns the bytes of a ComicInfo.xml into a ComicInfo, and that into the title, author, language
 * and reading direction of the PDF. Parsing walks the root's direct children, and a value that is
 * absent or unusable stays empty or -1 instead of failing. The fallbacks between fields are
 * applied later, when the title or author is asked for, so the parsed struct keeps what the
 * document gave.
 */
#include "engine/comic/comic_info.h"

#include "engine/epub/book_toc.h"
#include "engine/failure.h"
#include "engine/xmldoc.h"

#include <QFileInfo>

#include <libxml/tree.h>

namespace epub2pdf {

namespace engine {

namespace {

// Language tags have a few dozen characters at most; longer values are none.
constexpr qsizetype MAX_LANGUAGE_TAG = 64;

// The text of the root's child element `name` (any namespace: writers differ
// in the one they declare), white space collapsed.
QString field(xmlNodePtr root, const char *name)
{
    // The first child of that name decides, even when it is empty; later ones are not looked at.
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar *>(name)) == 0)
            return all_text(child, MAX_TOC_LABEL * 4).simplified();
    }
    return QString();
}

}  // namespace

QString ComicInfo::book_title() const
{
    if (!title.isEmpty())
        return title;
    // A number without a series gives no title.
    if (!series.isEmpty())
        return number.isEmpty() ? series : series + QLatin1Char(' ') + number;
    return QString();
}

QString ComicInfo::book_author() const
{
    if (!writer.isEmpty())
        return writer;
    return penciller.isEmpty() ? artist : penciller;
}

int ComicInfo::front_cover() const
{
    // A FrontCover page without a usable image number is passed over. The upper bound is not
    // checked here: callers compare the result with their number of pages.
    for (const Page &page : pages)
        if (page.image >= 0 && page.type.compare(QLatin1String("FrontCover"), Qt::CaseInsensitive) == 0)
            return page.image;
    return -1;
}

ComicInfo parse_comic_info(const QByteArray &bytes, const QString &name)
{
    // Checked before the parser sees anything: 1048576 bytes pass, one more throws.
    if (bytes.size() > MAX_COMIC_INFO_SIZE)
        fail(FailureKind::CannotRead, name,
             QString::number(bytes.size()) + " bytes, more than the " + QString::number(MAX_COMIC_INFO_SIZE) +
                 " a ComicInfo.xml may have");
    const XmlDocument doc = XmlDocument::parseXml(bytes, name);
    const xmlNodePtr root = xmlDocGetRootElement(doc.doc());
    ComicInfo info;
    // Another root element gives an empty ComicInfo, not a failure.
    if (!root || xmlStrcmp(root->name, reinterpret_cast<const xmlChar *>("ComicInfo")) != 0)
        return info;
    info.title = field(root, "Title");
    info.series = field(root, "Series");
    info.number = field(root, "Number");
    info.writer = field(root, "Writer");
    info.penciller = field(root, "Penciller");
    info.artist = field(root, "Artist");
    const QString language = field(root, "LanguageISO");
    // A tag of 65 characters is dropped whole, as a cut one could name another language.
    if (language.size() <= MAX_LANGUAGE_TAG)
        info.language = language;
    info.right_to_left = field(root, "Manga").compare(QLatin1String("YesAndRightToLeft"), Qt::CaseInsensitive) == 0;
    for (xmlNodePtr pages = root->children; pages; pages = pages->next) {
        if (pages->type != XML_ELEMENT_NODE || xmlStrcmp(pages->name, reinterpret_cast<const xmlChar *>("Pages")) != 0)
            continue;
        for (xmlNodePtr page = pages->children; page; page = page->next) {
            if (page->type != XML_ELEMENT_NODE || xmlStrcmp(page->name, reinterpret_cast<const xmlChar *>("Page")) != 0)
                continue;
            // Leaves the inner loop only; the break after it ends the outer one, so just the first
            // Pages element counts.
            if (info.pages.size() >= size_t(MAX_TOC_ENTRIES))
                break;
            ComicInfo::Page entry;
            bool number = false;
            const int image = attribute(page, "Image").trimmed().toInt(&number);
            // "3" gives 3; "-3", "x" or no attribute give -1, and the page is still kept.
            entry.image = number && image >= 0 ? image : -1;
            entry.type = attribute(page, "Type").trimmed();
            entry.bookmark = toc_label(attribute(page, "Bookmark"));
            info.pages.push_back(entry);
        }
        break;
    }
    return info;
}

PdfInfo comic_pdf_info(const ComicInfo &info, const QString &infile)
{
    PdfInfo pdf;
    pdf.title = info.book_title();
    // Only the last extension goes: "a.b.cbz" becomes "a.b".
    if (pdf.title.isEmpty())
        pdf.title = QFileInfo(infile).completeBaseName();
    pdf.author = info.book_author();
    pdf.lang = info.language;
    pdf.rtl = info.right_to_left;
    return pdf;
}

}  // namespace engine

}  // namespace epub2pdf

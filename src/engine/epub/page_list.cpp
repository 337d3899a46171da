// Page-list branch: page files listed by the navigation document or the NCX,
// and the PDF page merge.
#include "engine/epub/page_list.h"

#include "common/file_paths.h"
#include "common/log.h"
#include "engine/book_files.h"
#include "engine/cancel.h"
#include "engine/epub/book_layout.h"
#include "engine/epub/book_outline.h"
#include "engine/epub/references.h"
#include "engine/epub2pdf.h"
#include "engine/failure.h"
#include "engine/pdf_writer.h"
#include "engine/pictures/archive_pictures.h"
#include "engine/pictures/picture_formats.h"
#include "engine/progress.h"
#include "engine/xmldoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>

#include <libxml/tree.h>

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {
thread_local PageSourceCache *t_pages = nullptr;

bool is_pattern_space(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0d);
}
}  // namespace

QString background_picture(const QString &text)
{
    static const QString prefix = QStringLiteral("background-image:");
    static const QString opening = QStringLiteral("url(");
    const qsizetype n = text.size();
    const qsizetype whole = prefix.size() + 1 + opening.size();  // up to the match's start
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(prefix, from);
        if (at < 0 || at + whole > n)
            return QString();
        if (!is_pattern_space(text.at(at + prefix.size())) ||
            QStringView(text).mid(at + prefix.size() + 1, opening.size()) != opening) {
            from = at + 1;
            continue;
        }
        // The match starts here and runs to the last ");" before the end of
        // its line ("." does not cross a line feed).
        const qsizetype start = at + whole;
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        for (qsizetype q = end - 2; q >= start; --q) {
            if (text.at(q) == QLatin1Char(')') && text.at(q + 1) == QLatin1Char(';')) {
                QString found = text.mid(start, q - start);
                return found.isNull() ? QString(QLatin1String("")) : found;  // an empty match is still one
            }
        }
        // No ");" after this start on its line, so none after any later
        // start on the same line either: go on from the last place where a
        // prefix could still end on the next line.
        from = std::max(at + 1, end - prefix.size());
    }
}

PageSourceCache::PageSourceCache() : previous_(t_pages)
{
    t_pages = this;
}

PageSourceCache::~PageSourceCache()
{
    t_pages = previous_;
}

PageSourceCache *PageSourceCache::current()
{
    return t_pages;
}

const PageSourceCache::Entry *PageSourceCache::find(const QString &page) const
{
    const auto it = entries_.constFind(page);
    return it == entries_.constEnd() ? nullptr : &it.value();
}

void PageSourceCache::store(const QString &page, const Entry &entry)
{
    entries_.insert(page, entry);
}

}  // namespace engine

namespace {

const char *const NCX_NS = "http://www.daisy.org/z3986/2005/ncx/";

// Above this many page files the sources are reopened on every read instead
// of being held open, so that a long book cannot run out of file handles.
const int KEEP_FILES_OPEN_LIMIT = 200;

// What is wrong inside a page file, before the file is named.
std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// qpdf's own words for what it found, without the file's (temporary) path.
QString qpdf_detail(const std::exception &e)
{
    if (const auto *qpdf = dynamic_cast<const QPDFExc *>(&e))
        return QString::fromStdString(qpdf->getMessageDetail());
    return QString::fromUtf8(e.what());
}

QString folder_of(const QString &path)
{
    return QFileInfo(path).path();
}

// The PDF version a source needs: that of its header or its catalog.
std::string source_version(QPDF &source)
{
    std::string version = source.getPDFVersion();
    QPDFObjectHandle root_version = source.getRoot().getKey("/Version");
    if (root_version.isName() && engine::version_rank(root_version.getName().substr(1)) > engine::version_rank(version))
        version = root_version.getName().substr(1);
    return version;
}

bool is_page_dictionary(QPDFObjectHandle page)
{
    if (!page.isDictionary())
        return false;
    QPDFObjectHandle type = page.getKey("/Type");
    return !type.isName() || type.getName() == "/Page";
}

// True for a defect that qpdf reads but writes back as it found it, so that
// the output would have it too: a name with a "#" not followed by two hex
// digits is kept as written (every other damage qpdf repairs is written out
// in a sound form).
bool survives_copy(const QPDFExc &warning)
{
    return warning.getMessageDetail().find("stray #") != std::string::npos;
}

// Reads the page's content streams as a PDF reader would; any complaint
// (a stream that cannot be decoded, a token cut off) makes the page damaged.
void check_page_content(QPDF &source, QPDFPageObjectHelper &page, int number)
{
    struct Ignore : QPDFObjectHandle::ParserCallbacks {
        void handleObject(QPDFObjectHandle) override {}
        void handleEOF() override {}
    } ignore;
    QString problem;
    try {
        page.parseContents(&ignore);
    } catch (const std::exception &e) {
        problem = qpdf_detail(e);
    }
    const std::vector<QPDFExc> warnings = source.getWarnings();
    if (problem.isEmpty() && !warnings.empty())
        problem = QString::fromStdString(warnings.front().getMessageDetail());
    if (!problem.isEmpty())
        throw failure(QStringLiteral("page %1: %2").arg(number).arg(problem));
}

QString cut_fragment(const QString &ref)
{
    const int hash = ref.indexOf(QLatin1Char('#'));
    return hash < 0 ? ref : ref.left(hash);
}

// Reads the page behind `page_path` and appends its page file to `list`
// unless that path is already there.
void add_page_file(const QString &page_path, QStringList &list)
{
    const QString src = get_xhtml_src(page_path);
    if (src.isEmpty())
        return;
    const QString pdf = engine::join_ref(folder_of(page_path), src);
    if (!list.contains(pdf))
        list.append(pdf);
}

}  // namespace

QStringList parse_nav_xhtml(const QString &file_path)
{
    const QString text = engine::read_utf8_file(file_path);
    const engine::XmlDocument html = engine::XmlDocument::parseHtml(text.toUtf8(), file_path);

    xmlNodePtr page_list = nullptr;
    for (xmlNodePtr nav : engine::descendants_named(reinterpret_cast<xmlNodePtr>(html.doc()), "nav")) {
        if (engine::attribute(nav, "epub:type") == QLatin1String("page-list")) {
            page_list = nav;
            break;
        }
    }

    QStringList list;
    if (!page_list)
        return list;
    const QString folder = folder_of(file_path);
    for (xmlNodePtr li : engine::descendants_named(page_list, "li")) {
        xmlNodePtr a = engine::first_descendant_named(li, "a");
        if (!a)
            continue;
        const QString href = engine::attribute(a, "href");
        if (href.isNull())
            engine::fail(FailureKind::DamagedDocument, file_path, QStringLiteral("a page-list link without href"));
        add_page_file(engine::join_ref(folder, cut_fragment(href)), list);
    }
    return list;
}

QStringList parse_ncx(const QString &file_path)
{
    const engine::XmlDocument ncx = engine::XmlDocument::parseXml(engine::read_whole_file(file_path), file_path);

    const QString folder = folder_of(file_path);
    QStringList list;
    const auto points = ncx.select(QStringLiteral("//ncx:navPoint"), {{QStringLiteral("ncx"), QLatin1String(NCX_NS)}});
    for (xmlNodePtr point : points) {
        xmlNodePtr content = engine::first_child_element(point, "content", NCX_NS);
        if (!content)
            engine::fail(FailureKind::DamagedDocument, file_path, QStringLiteral("a navigation point without content"));
        try {
            const QString src = engine::attribute(content, "src");
            if (src.isNull())
                engine::fail(FailureKind::DamagedDocument, file_path,
                             QStringLiteral("a navigation point's content without src"));
            add_page_file(engine::join_ref(folder, cut_fragment(src)), list);
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &e) {
            const Failure why = engine::failure_of(e);
            // An encrypted page is no page missing: the book is encrypted.
            if (why.kind == FailureKind::Encrypted)
                throw;
            engine::warn(why, QString(), QStringLiteral("Failed to parse ncx: "));
        }
    }
    return list;
}

namespace {

// True when `path` names a picture: one left in the archive, or a file that
// begins like one of the formats of the table.
bool is_picture(const QString &path)
{
    const engine::ArchivePictures *pictures = engine::ArchiveScope::current();
    if (pictures && pictures->contains(path))
        return true;
    if (!engine::is_usable_file(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(qint64(engine::SIGNATURE_BYTES));
    return engine::has_known_signature(reinterpret_cast<const uchar *>(head.constData()), size_t(head.size()));
}

QString read_xhtml_src(const QString &xhtmlfile)
{
    // A navigation document or NCX that points straight at the pictures.
    if (is_picture(xhtmlfile))
        engine::fail(FailureKind::NotAPage, xhtmlfile);
    const QString text = engine::read_utf8_file(xhtmlfile);
    const engine::XmlDocument html = engine::XmlDocument::parseHtml(text.toUtf8(), xhtmlfile);
    if (xmlNodePtr img = engine::first_descendant_named(reinterpret_cast<xmlNodePtr>(html.doc()), "img")) {
        const QString src = engine::attribute(img, "src");
        if (!src.isEmpty())
            return src;
    }
    const QString background = engine::background_picture(text);
    return background.isNull() ? QString() : background;
}

}  // namespace

QString get_xhtml_src(const QString &xhtmlfile)
{
    // During a conversion a page listed many times is read once.
    engine::PageSourceCache *cache = engine::PageSourceCache::current();
    if (!cache)
        return read_xhtml_src(xhtmlfile);
    if (const engine::PageSourceCache::Entry *known = cache->find(xhtmlfile)) {
        if (known->failure)
            std::rethrow_exception(known->failure);
        return known->src;
    }
    try {
        const QString src = read_xhtml_src(xhtmlfile);
        cache->store(xhtmlfile, {src, std::exception_ptr()});
        return src;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        cache->store(xhtmlfile, {QString(), std::current_exception()});
        throw;
    }
}

void merge_pdf(const QStringList &pdfs, const QString &outpdf, const PdfInfo &info)
{
    engine::merge_page_files(pdfs, outpdf, info, nullptr, ConvertOptions());
}

void engine::merge_page_files(const QStringList &pdfs, const QString &outpdf, const PdfInfo &info,
                              const BookToc *toc, const ConvertOptions &options)
{
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper out_pages(out);
    const bool keep_open = pdfs.size() <= KEEP_FILES_OPEN_LIMIT;
    // Digests seen -> the first output page with that content (-1: none).
    QHash<QString, int> seen;
    engine::FirstPages first_pages;
    int page_count = 0;
    qint64 source_bytes = 0;  // of the distinct page files with pages
    // The output claims the highest version of its sources, so that features
    // of copied pages are not written under an older header.
    std::string version = out.getPDFVersion();

    // Repeated content is told by MD5 digest. Files can only have the same
    // content when their sizes and CRC-32s agree (the archive's central
    // directory gives both for the files unpacking wrote), so only files
    // that share both with another listed file are hashed; the others are
    // told apart by their size and CRC-32. A file whose CRC-32 is not known
    // is hashed when another listed file has its size, and so are the
    // others of that size.
    const engine::ArchivePictures *archive = engine::ArchiveScope::current();
    struct Known {
        qint64 size = 0;
        bool crc_known = false;
        quint32 crc = 0;
    };
    auto known_of = [archive](const QString &path) {
        Known k;
        quint64 size = 0;
        if (archive && archive->size_and_crc(path, size, k.crc) && qint64(size) == QFileInfo(path).size()) {
            k.size = qint64(size);
            k.crc_known = true;
        } else {
            k.size = QFileInfo(path).size();
        }
        return k;
    };
    QHash<qint64, int> sizes;
    QHash<QPair<qint64, quint32>, int> size_crcs;
    QSet<qint64> sizes_without_crc;
    for (const QString &path : pdfs) {
        if (!engine::is_usable_file(path))
            continue;
        const Known k = known_of(path);
        ++sizes[k.size];
        if (k.crc_known)
            ++size_crcs[{k.size, k.crc}];
        else
            sizes_without_crc.insert(k.size);
    }

    for (const QString &path : pdfs) {
        engine::check_cancel();
        if (!engine::is_usable_file(path))
            continue;
        engine::check_not_encrypted(path);
        const Known k = known_of(path);
        const bool shared = sizes.value(k.size) > 1 &&
                            (!k.crc_known || sizes_without_crc.contains(k.size) || size_crcs.value({k.size, k.crc}) > 1);
        const QString digest = shared ? getFileMd5(path)
                                      : QStringLiteral("size:%1:%2").arg(k.size).arg(k.crc_known ? k.crc : 0);
        if (digest.isEmpty())
            continue;
        if (!seen.contains(digest)) {
            try {
                // Copied pages keep a reference to their source file (not to
                // the QPDF object) and read their stream data at write time.
                auto source = std::make_unique<QPDF>();
                source->setSuppressWarnings(true);
                const QByteArray name = path_bytes(path);
                std::shared_ptr<ClosedFileInputSource> closed;
                if (keep_open) {
                    source->processFile(name.constData());
                } else {
                    closed = std::make_shared<ClosedFileInputSource>(name.constData());
                    closed->stayOpen(true);
                    source->processInputSource(closed);
                }
                // A repair may leave a page that is no page (a missing
                // object reads as null) or whose content cannot be read:
                // such a file is damaged, whatever else in it could be read.
                std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
                const std::vector<QPDFExc> repairs = source->getWarnings();
                int number = 0;
                for (QPDFPageObjectHelper &page : pages) {
                    ++number;
                    if (!is_page_dictionary(page.getObjectHandle()))
                        throw failure(QStringLiteral("page %1 is not a page").arg(number));
                    check_page_content(*source, page, number);
                }
                for (QPDFPageObjectHelper &page : pages)
                    out_pages.addPage(page, false);
                seen.insert(digest, pages.empty() ? -1 : page_count);
                page_count += int(pages.size());
                if (!pages.empty())
                    source_bytes += k.size;
                // Copying reads every object the pages use.
                std::vector<QPDFExc> warnings = source->getWarnings();
                warnings.insert(warnings.begin(), repairs.begin(), repairs.end());
                for (const QPDFExc &warning : warnings) {
                    if (survives_copy(warning))
                        throw failure(QString::fromStdString(warning.getMessageDetail()));
                    LOG_DEBUG(QStringLiteral("Page file repaired: ") +
                              failure_text(engine::completed(Failure{QString(), path, FailureKind::Other,
                                                                     QString::fromStdString(warning.getMessageDetail())},
                                                             engine::BookScope::current())));
                }
                if (closed)
                    closed->stayOpen(false);
                const std::string needed = source_version(*source);
                if (engine::version_rank(needed) > engine::version_rank(version))
                    version = needed;
            } catch (const Cancelled &) {
                throw;
            } catch (const ConversionFailure &) {
                throw;
            } catch (const std::exception &e) {
                engine::fail(FailureKind::DamagedPageFile, path, qpdf_detail(e));
            }
        }
        if (seen.value(digest, -1) >= 0)
            first_pages.insert(path, seen.value(digest, -1));
    }

    // One distinct page file (or none) is not a book of pages.
    if (seen.size() > 1) {
        if (engine::version_rank(version) > engine::version_rank(out.getPDFVersion()))
            out.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + version));
        if (toc) {
            engine::PageDestinations destinations(*toc, first_pages, engine::PageSource::PageFiles);
            engine::add_outline(out, *toc, first_pages, destinations);
            engine::add_book_layout(out, *toc, first_pages, destinations, info.rtl, options.layout);
        }
        // Copied pages are read from their files only as the writer goes,
        // and most of a page file is its page: the share of their bytes
        // written so far stands for the pages written.
        engine::PageProgress progress(page_count, options);
        engine::write_pdf_file(out, outpdf, info, QByteArray(), [&progress, source_bytes](qint64 bytes) {
            if (source_bytes > 0)
                progress.reached(int(std::min<qint64>(progress.total() - 1, progress.total() * bytes / source_bytes)));
        });
        progress.finish();
    }
}

}  // namespace epub2pdf

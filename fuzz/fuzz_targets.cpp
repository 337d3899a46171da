#include "fuzz_targets.h"

#include "common/log.h"
#include "engine/book_files.h"
#include "engine/comic/comic_archive.h"
#include "engine/epub/book_layout.h"
#include "engine/epub/book_toc.h"
#include "engine/epub/package.h"
#include "engine/epub/page_list.h"
#include "engine/epub2pdf.h"
#include "engine/pictures/picture_formats.h"
#include "engine/pictures/picture_pages.h"
#include "engine/pictures/picture_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <spdlog/spdlog.h>
#include <libdeflate.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace fuzz {

namespace {

[[noreturn]] void broken(const QString &what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

// One private work folder per process; the engine's temporary area is a
// folder inside it, so that what a conversion leaves behind is seen.
struct Work {
    QTemporaryDir dir;
    QString tmp;
    Work()
    {
        if (!dir.isValid())
            broken(QStringLiteral("no work folder"));
        // Log records cost more than most inputs: a logger without sinks.
        logger = std::make_shared<spdlog::logger>("fuzz");
        tmp = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

Work &work()
{
    static Work w;
    return w;
}

void write_file(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        broken(QStringLiteral("cannot write ") + path);
}

void expect_text(const std::exception &e)
{
    if (QString::fromUtf8(e.what()).trimmed().isEmpty())
        broken(QStringLiteral("a failure without a text"));
}

// A table of contents read from any document stays within its bounds, and
// every entry is nested in one before it.
void check_toc(const std::vector<epub2pdf::engine::TocEntry> &entries)
{
    using namespace epub2pdf::engine;
    if (entries.size() > size_t(MAX_TOC_ENTRIES))
        broken(QStringLiteral("%1 table-of-contents entries").arg(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].title.size() > MAX_TOC_LABEL)
            broken(QStringLiteral("a label of %1 characters").arg(entries[i].title.size()));
        if (entries[i].parent < -1 || entries[i].parent >= int(i))
            broken(QStringLiteral("entry %1 nested in entry %2").arg(i).arg(entries[i].parent));
    }
}

// Page labels as a viewer shows them: every page that a label names shows
// exactly that label.
void check_labels(const std::vector<epub2pdf::engine::TocEntry> &list)
{
    using namespace epub2pdf::engine;
    check_toc(list);
    const int pages = int(std::min<size_t>(list.size(), 64));
    std::vector<QString> labels;
    for (int i = 0; i < pages; ++i)
        labels.push_back(list[size_t(i)].title);
    const std::vector<LabelRange> ranges = label_ranges(labels, pages);
    if (pages > 0 && (ranges.empty() || ranges.front().page != 0))
        broken(QStringLiteral("page labels that do not start at the first page"));
    for (int i = 0; i < pages; ++i)
        if (!labels[size_t(i)].isEmpty() && label_text(ranges, i) != labels[size_t(i)])
            broken(QStringLiteral("page %1 labelled %2, shown %3").arg(i).arg(labels[size_t(i)], label_text(ranges, i)));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// What `qpdf --check` looks at: the structure (the whole file written
// again), every stream decoded with the lossless filters (stricter than the
// tool, which leaves picture data alone), and every page's content stream
// parsed. Any warning breaks the invariant.
void check_pdf(const QString &path)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path).constData());
        QPDFWriter writer(pdf);
        Pl_Discard discard;
        writer.setOutputPipeline(&discard);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.write();
        struct Ignore : QPDFObjectHandle::ParserCallbacks {
            void handleObject(QPDFObjectHandle) override {}
            void handleEOF() override {}
        } ignore;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            if (!page.getObjectHandle().isDictionary())
                broken(QStringLiteral("a page that is no dictionary"));
            page.parseContents(&ignore);
        }
        if (pdf.anyWarnings())
            broken(QStringLiteral("written PDF warns: ") + QString::fromStdString(pdf.getWarnings().front().what()));
    } catch (const std::exception &e) {
        broken(QStringLiteral("written PDF does not read back: ") + QString::fromUtf8(e.what()));
    }
}

void convert_as(const QString &name, const QByteArray &data)
{
    const QString in = work().path(name);
    const QString out = work().path(QStringLiteral("book.pdf"));
    QFile::remove(out);
    write_file(in, data);
    try {
        epub2pdf::convert(in, out);
    } catch (const std::exception &e) {
        expect_text(e);
        if (QFileInfo::exists(out))
            broken(QStringLiteral("a failed conversion wrote its output"));
    }
    if (!entries(work().tmp).isEmpty())
        broken(QStringLiteral("the temporary area is not empty: ") + entries(work().tmp).join(' '));
    for (const QString &name : entries(work().dir.path()))
        if (name.endsWith(QLatin1String(".part")))
            broken(QStringLiteral("a partial output is left: ") + name);
    if (QFileInfo::exists(out))
        check_pdf(out);
}

void target_convert(const QByteArray &data)
{
    convert_as(QStringLiteral("book.epub"), data);
}

// A book given as its members, so that mutations reach the documents rather
// than break the archive: members separated by "\n@@ ", each its name, a line
// feed and its bytes, packed without compression.
void target_book(const QByteArray &data)
{
    const QString in = work().path(QStringLiteral("members.epub"));
    QFile::remove(in);
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(in).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        broken(QStringLiteral("cannot make an archive"));
    QList<QByteArray> members;
    for (qsizetype from = 0;;) {
        const qsizetype at = data.indexOf("\n@@ ", from);
        members.append(data.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            break;
        from = at + 4;
    }
    // libzip reads the members' bytes at zip_close: they are kept till then.
    std::vector<QByteArray> contents;
    contents.reserve(size_t(members.size()));
    for (const QByteArray &member : members) {
        const qsizetype eol = member.indexOf('\n');
        // Deep copies: the input is raw data without a terminating NUL.
        const QByteArray name(member.constData(), eol < 0 ? member.size() : eol);
        if (name.isEmpty())
            continue;
        contents.push_back(eol < 0 ? QByteArray() : QByteArray(member.constData() + eol + 1, member.size() - eol - 1));
        const QByteArray &bytes = contents.back();
        zip_source_t *src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src)
            continue;
        const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            continue;
        }
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        return;
    }
    // libzip writes no file for an archive without members.
    QFile f(in);
    target_convert(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

void target_meta(const QByteArray &data)
{
    const QString in = work().path(QStringLiteral("meta.epub"));
    const QString cover = work().path(QStringLiteral("cover.jpg"));
    write_file(in, data);
    QFile::remove(cover);
    const epub2pdf::MetaMap meta = epub2pdf::epubMeta(in, cover);
    for (const auto &field : meta)
        if (field.second.size() > (qsizetype(8) << 20))
            broken(QStringLiteral("metadata text without bound"));
}

// A comic archive of any kind (told by its content whatever the name):
// converted, then read for the book list, with the invariants of both.
void target_comic(const QByteArray &data)
{
    convert_as(QStringLiteral("book.cbr"), data);
    const QString cover = work().path(QStringLiteral("cover.jpg"));
    QFile::remove(cover);
    const epub2pdf::MetaMap meta = epub2pdf::epubMeta(work().path(QStringLiteral("book.cbr")), cover);
    for (const auto &field : meta)
        if (field.second.size() > (qsizetype(8) << 20))
            broken(QStringLiteral("metadata text without bound"));
}

// A 7-Zip archive's header, given a start whose checks hold: read by hand
// for the places of stored members, within its bytes; an item it gives
// lies after the start.
void target_sevenzip(const QByteArray &data)
{
    QByteArray start("7z\xbc\xaf\x27\x1c\x00\x04", 8);
    start.resize(32, '\0');
    const auto put = [&](int at, quint64 v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            start[at + k] = char(v >> (8 * k));
    };
    put(12, 0, 8);
    put(20, quint64(data.size()), 8);
    put(28, libdeflate_crc32(0, data.constData(), size_t(data.size())), 4);
    put(8, libdeflate_crc32(0, start.constData() + 12, 20), 4);
    const auto items = epub2pdf::engine::seven_zip_items(start, data);
    if (items.size() > size_t(data.size()) * 8)
        broken(QStringLiteral("more items than the header has room for"));
    for (const auto &item : items)
        if (item.stored && item.data_at < 32)
            broken(QStringLiteral("a stored item inside the start"));
}

void target_pictures(const QByteArray &data)
{
    const QString path = work().path(QStringLiteral("picture"));
    write_file(path, data);
    std::vector<epub2pdf::engine::PictureInfo> pictures;
    try {
        pictures.push_back(epub2pdf::engine::probe_picture(path));
    } catch (const std::exception &e) {
        expect_text(e);
        return;
    }
    try {
        QPDF pdf;
        pdf.emptyPDF();
        epub2pdf::engine::add_picture_pages(pdf, pictures);
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
    } catch (const std::exception &e) {
        expect_text(e);
    }
}

// The background search against the pattern it stands for, on inputs small
// enough for the pattern's backtracking.
void compare_background(const QString &text)
{
    if (text.size() > 4096)
        return;
    static const QRegularExpression pattern(QStringLiteral("(?<=background-image:\\surl\\().*(?=\\);)"));
    const QRegularExpressionMatch m = pattern.match(text);
    const QString expected = m.hasMatch() ? m.captured(0) : QString();
    const QString got = epub2pdf::engine::background_picture(text);
    if (got.isNull() != expected.isNull() || got != expected)
        broken(QStringLiteral("background search differs from the pattern"));
}

// The package document's picture-reference scan against the pattern it
// stands for, for every extension that makes picture groups.
void compare_picture_hrefs(const QString &text)
{
    if (text.size() > 4096)
        return;
    for (const QString &ext : epub2pdf::engine::picture_group_extensions()) {
        const QRegularExpression pattern(QStringLiteral("(?<=href=\")[^\"\\r\\n]*?\\.") + QRegularExpression::escape(ext),
                                         QRegularExpression::CaseInsensitiveOption);
        QStringList expected;
        for (auto it = pattern.globalMatch(text); it.hasNext();)
            expected.append(it.next().captured(0));
        if (epub2pdf::engine::picture_hrefs(text, ext) != expected)
            broken(QStringLiteral("picture reference scan differs from the pattern"));
    }
}

void target_pagelist(const QByteArray &data)
{
    // The same bytes as a page, a navigation document and an NCX, beside a
    // page that names a page file.
    const QString folder = work().path(QStringLiteral("pages"));
    write_file(QDir(folder).filePath(QStringLiteral("page.xhtml")), data);
    write_file(QDir(folder).filePath(QStringLiteral("nav.xhtml")), data);
    write_file(QDir(folder).filePath(QStringLiteral("toc.ncx")), data);
    write_file(QDir(folder).filePath(QStringLiteral("p1.xhtml")), "<html><body><img src=\"p1.pdf\"/></body></html>");
    epub2pdf::engine::ContainmentScope scope(folder);
    epub2pdf::engine::PageSourceCache cache;
    try {
        const QString text = epub2pdf::engine::read_utf8_file(QDir(folder).filePath(QStringLiteral("page.xhtml")));
        compare_background(text);
        compare_picture_hrefs(text);
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        epub2pdf::get_xhtml_src(QDir(folder).filePath(QStringLiteral("page.xhtml")));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        epub2pdf::parse_nav_xhtml(QDir(folder).filePath(QStringLiteral("nav.xhtml")));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        epub2pdf::parse_ncx(QDir(folder).filePath(QStringLiteral("toc.ncx")));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        check_toc(epub2pdf::engine::read_nav_toc(QDir(folder).filePath(QStringLiteral("nav.xhtml"))));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        check_toc(epub2pdf::engine::read_ncx_toc(QDir(folder).filePath(QStringLiteral("toc.ncx"))));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        check_labels(epub2pdf::engine::read_nav_page_list(QDir(folder).filePath(QStringLiteral("nav.xhtml"))));
    } catch (const std::exception &e) {
        expect_text(e);
    }
    try {
        check_labels(epub2pdf::engine::read_ncx_page_list(QDir(folder).filePath(QStringLiteral("toc.ncx"))));
    } catch (const std::exception &e) {
        expect_text(e);
    }
}

}  // namespace

QStringList target_names()
{
    return {QStringLiteral("convert"), QStringLiteral("book"), QStringLiteral("meta"), QStringLiteral("pictures"),
            QStringLiteral("pagelist"), QStringLiteral("comic"), QStringLiteral("sevenzip")};
}

bool run_target(const QString &name, const QByteArray &data)
{
    if (name == QLatin1String("convert"))
        target_convert(data);
    else if (name == QLatin1String("book"))
        target_book(data);
    else if (name == QLatin1String("meta"))
        target_meta(data);
    else if (name == QLatin1String("pictures"))
        target_pictures(data);
    else if (name == QLatin1String("pagelist"))
        target_pagelist(data);
    else if (name == QLatin1String("comic"))
        target_comic(data);
    else if (name == QLatin1String("sevenzip"))
        target_sevenzip(data);
    else
        return false;
    return true;
}

}  // namespace fuzz

// The page-list branch: page files listed by the navigation document or the
// NCX, the picture of each page, and the merge of their PDF pages.
#pragma once

#include <exception>

#include <QHash>
#include <QString>
#include <QStringList>

namespace epub2pdf {

struct ConvertOptions;
struct PdfInfo;

namespace engine {

struct BookToc;

// merge_pdf, with the outline of `toc` when given; `options` gives the
// cancellation flag and the progress callback.
void merge_page_files(const QStringList &pdfs, const QString &outpdf, const PdfInfo &info, const BookToc *toc,
                      const ConvertOptions &options);

// The background-picture search of a page's text: the text after
// "background-image:", one white-space character (space, tab, line feed,
// vertical tab, form feed or carriage return) and "url(", running to the last
// ");" on that line, for the first such place that has one. Gives what the
// look-behind pattern (?<=background-image:\surl\().*(?=\);) matches first,
// in time linear in the text's length. A null QString when there is none.
QString background_picture(const QString &text);

// While it lives, get_xhtml_src on this thread reads each page once: a page
// asked for again gives the answer (or the failure) of its first reading.
class PageSourceCache {
public:
    PageSourceCache();
    ~PageSourceCache();
    PageSourceCache(const PageSourceCache &) = delete;
    PageSourceCache &operator=(const PageSourceCache &) = delete;

    struct Entry {
        QString src;
        std::exception_ptr failure;  // set: the first reading failed with this
    };
    // The cache of this thread's innermost scope, or null.
    static PageSourceCache *current();
    const Entry *find(const QString &page) const;
    void store(const QString &page, const Entry &entry);

private:
    PageSourceCache *previous_;
    QHash<QString, Entry> entries_;
};

}  // namespace engine

}  // namespace epub2pdf

// ComicInfo.xml, the metadata file that comic managers write into comic
// archives: what the PDF and the book list take from it.
#pragma once

#include "engine/epub2pdf.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace epub2pdf {

namespace engine {

// Largest ComicInfo.xml that is read (real ones have a few KiB).
constexpr qint64 MAX_COMIC_INFO_SIZE = 1 << 20;

struct ComicInfo {
    QString title, series, number;
    QString writer, penciller, artist;
    QString language;  // LanguageISO
    bool right_to_left = false;  // Manga is YesAndRightToLeft
    struct Page {
        int image = -1;  // the picture's place among the pages, from 0
        QString type;    // "FrontCover", "Story", ...
        QString bookmark;  // empty: none
    };
    std::vector<Page> pages;  // in the document's order

    // Title, else Series and Number ("Series 12"), else empty.
    QString book_title() const;
    // Writer, else the first of Penciller and Artist that is given.
    QString book_author() const;
    // The place of the first page whose type is FrontCover, else -1.
    int front_cover() const;
};

// Reads a ComicInfo.xml document. Parsed as the package document is (no
// DTD, no external entities, libxml2's depth and expansion limits), its
// texts cut to MAX_TEXT characters; at most MAX_TOC_ENTRIES pages. Throws
// ConversionFailure with `name` as its member when it is larger than
// MAX_COMIC_INFO_SIZE or not well formed.
ComicInfo parse_comic_info(const QByteArray &bytes, const QString &name);

// The PDF's document information: title and author from `info` (the title
// of a book without one is the archive's file name without its extension),
// /Lang from LanguageISO, right to left for manga read that way.
PdfInfo comic_pdf_info(const ComicInfo &info, const QString &infile);

}  // namespace engine

}  // namespace epub2pdf

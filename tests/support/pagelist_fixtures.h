// Fixtures for books of PDF page files: small PDFs, XHTML pages, navigation
// documents and NCX files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// A PDF with one page per entry of `sizes` (points). `label` goes into every
// content stream, so two labels give two different files. With `doc_data`
// the file also has an outline and document information.
QByteArray makePdf(const QList<QSize> &sizes, const QString &label, bool doc_data = false);

// Page widths of the PDF at `path`, in page order (empty when unreadable).
QList<int> pdfPageWidths(const QString &path);

// Writes `bytes` to `path`, making its folders. Returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

// An XHTML page whose body is `body`.
QByteArray xhtmlPage(const QString &body);
// An XHTML page showing `src` through an img element.
QByteArray imgPage(const QString &src);

// A navigation document holding `navs` (complete nav elements) in its body.
QByteArray navDocument(const QString &navs);
// A page-list nav with one li per href.
QString pageListNav(const QStringList &hrefs, const QString &type = QStringLiteral("page-list"));

// An NCX whose navMap holds `points` (complete navPoint elements).
QByteArray ncxDocument(const QString &points, const QString &doctype = QString());
// A navPoint pointing at `src`.
QString navPoint(const QString &src, int order);

// Comic archives (.cbz, .cbr, .cb7, .cbt) into PDFs: the kinds told by
// content, the page order, what is left out, ComicInfo.xml, and hostile
// archives; the metadata and cover of the book list.
#include "comicbuilder.h"
#include "epubbuilder.h"
#include "logcapture.h"
#include "marktranslator.h"
#include "picture_makers.h"
#include "portable.h"
#include "row_texts.h"

#include "books/convert_book.h"

#include "engine/comic/comic_archive.h"
#include "engine/comic/comic_book.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>
#include <zlib.h>

// The data tables carry ComicFormat values as a column, and Qt Test keeps column values through
// the metatype system, so the type is made known to it here.
Q_DECLARE_METATYPE(ComicFormat)

namespace {

// Picture "J<n>" is a JPEG 20 + n pixels wide, "P<n>" a PNG: the width of
// each page tells which picture it shows.
QByteArray picture(const QString &key)
{
    // "J12" gives n = 12 and a picture 32 pixels wide; convert() does the same sum on the key to
    // tell which picture a page shows. A key without a number reads as 0 and gives a width of 20.
    const int n = key.mid(1).toInt();
    const QImage image = testImage(20 + n, 16, n);
    // The tests call this again with the same key and look for the result in an archive or a PDF,
    // so one key has to give the same bytes on every call. A key that does not start with P gives
    // a JPEG.
    return key.startsWith(QLatin1Char('P')) ? imageBytes(image, "PNG") : imageBytes(image, "JPG", 90);
}

// The XML text behind the "info:<key>" items of members(). The named keys each hold a case in
// which one field must win over another or in which the reading must fail; another key gives a
// bare title.
QByteArray comicInfo(const QString &key)
{
    using F = QList<QPair<QString, QString>>;
    // Title stands beside Series and Number, and Writer beside Penciller, so the rows using this
    // key show which wins. Pages are counted from 0: "Chapter 1" on page 1 is expected as a
    // bookmark to PDF page 2. Page 9 lies past the end of the short test books and is what the
    // bookmark warning is about.
    if (key == "full")
        return comicInfoXml(F{{"Title", "The Long Night"}, {"Series", "Night"}, {"Number", "3"},
                              {"Writer", "Ann Writer"}, {"Penciller", "Pen Ciller"}, {"LanguageISO", "ja"},
                              {"Manga", "YesAndRightToLeft"}},
                            {{"0", "FrontCover", ""}, {"1", "Story", "Chapter 1"}, {"2", "", "Chapter 2"},
                             {"9", "", "Past the end"}});
    // Without a Title the expected title is put together from series and number, "Night 12".
    // Penciller must win over Artist, and Manga with a plain "Yes" must not turn the reading
    // direction.
    if (key == "series")
        return comicInfoXml(F{{"Series", "Night"}, {"Number", "12"}, {"Penciller", "Pen Ciller"}, {"Artist", "Art"},
                              {"Manga", "Yes"}});
    // With neither title nor series the PDF's title has to fall back to the file's base name,
    // while the author and the language still come from here.
    if (key == "artist")
        return comicInfoXml(F{{"Artist", "Art Ist"}, {"LanguageISO", "en"}});
    if (key == "broken")
        return "<ComicInfo><Title>Never closed";
    // The entity names a file on the machine. The expected title is the bare "T", so a parser that
    // loaded the file would show its text in the title and fail the row.
    if (key == "entity")
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE ComicInfo [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
               "<ComicInfo><Title>T&e;</Title></ComicInfo>";
    // Another key becomes the title itself: "info:Ten" gives a book called "Ten".
    return comicInfoXml(F{{"Title", key}});
}

// "name=key" items: a picture, "text", "info:<key>", "link:<target>", a
// folder ("name/=").
QList<ComicMember> members(const QStringList &items)
{
    // Members keep the order of the items. The tests rely on that for pages listed out of order
    // and for names given twice, where the later member counts.
    QList<ComicMember> out;
    for (const QString &item : items) {
        // The last equals sign splits the item, so a member's name may hold one itself. With "a/="
        // the name is "a/" and the key is empty: no bytes and no link. "empty.txt=" differs from
        // it just by the missing slash at the end of the name.
        const int eq = int(item.lastIndexOf(QLatin1Char('=')));
        const QString name = item.left(eq);
        const QString key = item.mid(eq + 1);
        ComicMember m{name, {}, {}};
        // The prefixes and fixed words are tried before picture(). A misspelt word falls through
        // to it without an error: "badjpg" has no number after its first letter, so it would make
        // a sound JPEG 20 pixels wide and the row would test something else.
        if (key.startsWith("info:"))
            m.bytes = comicInfo(key.mid(5));
        else if (key.startsWith("link:"))
            m.link = key.mid(5);
        else if (key == "text")
            m.bytes = "some words\n";
        else if (key == "badjpeg")  // a JPEG's first marker, then no picture
            m.bytes = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(64, 'x');
        else if (key == "badpng")  // a PNG's signature, then no picture
            m.bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
        else if (!key.isEmpty())
            m.bytes = picture(key);
        out.append(m);
    }
    return out;
}

// The file name extension that goes with a kind. Most tests name their book with it;
// kindByContent() sets the two against each other on purpose.
QString extensionOf(ComicFormat format)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // new kind that is not handled here. The tar kinds leave the switch for the return below it,
    // which also gives the function a value on every path.
    switch (format) {
    case ComicFormat::Zip:
    case ComicFormat::ZipStored:
        return ".cbz";
    case ComicFormat::Rar:
    case ComicFormat::Rar5:
        return ".cbr";
    case ComicFormat::SevenZip:
    case ComicFormat::SevenZipStored:
        return ".cb7";
    case ComicFormat::Tar:
    case ComicFormat::TarGz:
        break;
    }
    return ".cbt";
}

using epub2pdf::FailureKind;

// Converts `book`, which must fail: its failure in the one form of the
// engine's failures. The book, then the member at fault as the archive
// names it (empty: none), the lead-in of `kind` and `detail` somewhere in
// what follows; never a temporary path, never a PDF.
void checkFailure(const QString &book, FailureKind kind, const QString &member, const QString &detail)
{
    // The PDF would go beside the book, so the book has to lie in a folder the test may write to;
    // rarSamples() copies its sample for that.
    const QString out = QFileInfo(book).dir().filePath("out.pdf");
    // Qt's test macros return from the function they stand in. A failed check here ends this
    // helper and not the test that called it, which goes on with its next statement. An exception
    // of another type is not caught and passes on to the caller.
    try {
        epub2pdf::convert(book, out);
        QFAIL("converted");
    } catch (const epub2pdf::ConversionFailure &e) {
        // The failure is checked twice: as separate fields, which the window uses, and as the one
        // text of what(), which must agree with them.
        const epub2pdf::Failure &failure = e.failure();
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(failure.kind == kind, qPrintable(text));
        QCOMPARE(failure.book, book);
        QCOMPARE(failure.member, member);
        // For member "1.jpg" the text must begin with the shown path, then ": 1.jpg: ", then the
        // lead-in. Without a member that step drops out whole, so no empty pair of colons is left.
        // The field is compared with the plain path, the text with the path as shown_path() gives
        // it.
        const QString named = shown_path(book) + ": " + (member.isEmpty() ? QString() : member + ": ");
        QVERIFY2(text.startsWith(named + epub2pdf::failure_lead_in(kind)), qPrintable(text));
        // An empty `detail` is contained in every string, so rows that leave it empty accept
        // whatever detail the engine gives.
        QVERIFY2(failure.detail.contains(detail), qPrintable(text));
        QVERIFY2(!text.contains("vellumark-"), qPrintable(text));
    }
    // Reached after a caught failure: a conversion that gives up must not leave a half-written PDF
    // at the place asked for.
    QVERIFY(!QFile::exists(out));
}

}  // namespace

// Qt Test pairs the slots by name: X_data() fills a table and X() runs once for each of its rows,
// fetching the columns by name; a slot without a table runs once. Tests that build books do so in
// a temporary folder of their own, so no test needs another to have run first.
class TestComics : public QObject {
    Q_OBJECT

private slots:
    // Each row is an archive to build and what must be read back from its PDF. The values after <<
    // must follow the order of the columns. A title of "book" means no title was found in the
    // archive, since convert() names the file book plus extension; an outline is written as
    // "title@page" items joined by semicolons.
    void convert_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("pages");  // the pictures of the pages, in order
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("outline");

        // Compared as plain text, p10.jpg would come before p1b.png and p2.jpg. By value the order
        // is p1, p1b, p2, p10, which is J1, P4, J2, J3. The archive lists them in yet another
        // order, so the member order cannot pass for the page order.
        const QStringList numbered = {"p10.jpg=J3", "p2.jpg=J2", "p1.jpg=J1", "p1b.png=P4"};
        const QStringList inOrder = {"J1", "P4", "J2", "J3"};
        // Every kind, with numbers by value.
        for (auto [format, name] : {std::pair{ComicFormat::Zip, "zip"}, {ComicFormat::ZipStored, "stored zip"},
                                    {ComicFormat::Tar, "tar"}, {ComicFormat::TarGz, "tar, gzip"},
                                    {ComicFormat::SevenZip, "7-Zip"}, {ComicFormat::SevenZipStored, "stored 7-Zip"},
                                    {ComicFormat::Rar, "rar"}, {ComicFormat::Rar5, "rar 5"}})
            QTest::newRow(name) << format << numbered << inOrder << "book" << "" << "" << false << "";

        // Chapter 2 gives 01, 02, 10 (J1, J2, J3), then comes Chapter 3 (J4) and Chapter 10 (J5).
        // The folder entry "Vol 1/Chapter 3/" is a member of its own and must not become a page.
        QTest::newRow("folders, by their numbers, at any depth")
            << ComicFormat::Tar
            << QStringList{"Vol 1/Chapter 10/01.jpg=J5", "Vol 1/Chapter 2/02.jpg=J2", "Vol 1/Chapter 2/01.jpg=J1",
                           "Vol 1/Chapter 2/10.jpg=J3", "Vol 1/Chapter 3/=", "Vol 1/Chapter 3/a.jpg=J4"}
            << QStringList{"J1", "J2", "J3", "J4", "J5"} << "book" << "" << "" << false << "";
        // The folder b has its place between a.jpg and c.jpg: neither files first nor folders
        // first.
        QTest::newRow("files beside folders, by name")
            << ComicFormat::Zip << QStringList{"b/1.jpg=J2", "a.jpg=J1", "c.jpg=J3"}
            << QStringList{"J1", "J2", "J3"} << "book" << "" << "" << false << "";
        // The members J6 to J9 are sound pictures with picture names, so looking at the extension
        // or the content alone would let them in. It is the leading dot or the __MACOSX folder,
        // anywhere in the path, that rules them out.
        QTest::newRow("junk left out")
            << ComicFormat::Zip
            << QStringList{"__MACOSX/._01.jpg=J9", "__MACOSX/x/02.jpg=J8", ".hidden.jpg=J7", ".thumbs/01.jpg=J6",
                           "Thumbs.db=text", ".DS_Store=text", "notes.txt=text", "credits.xml=text",
                           "01.jpg=J1", "02.jpg=J2"}
            << QStringList{"J1", "J2"} << "book" << "" << "" << false << "";
        // Equal keys give equal bytes, so 3.jpg repeats 1.jpg and 4.jpg repeats 2.jpg. The first
        // in page order keeps its place and the repeats drop out, leaving three pages of five
        // members.
        QTest::newRow("repeated pictures once")
            << ComicFormat::SevenZip << QStringList{"1.jpg=J1", "2.jpg=J2", "3.jpg=J1", "4.jpg=J2", "5.jpg=J3"}
            << QStringList{"J1", "J2", "J3"} << "book" << "" << "" << false << "";
        // The later 1.jpg replaces the bytes but not the place: J3 comes first because its name
        // still sorts before 2.jpg.
        QTest::newRow("a name given twice: the later member")
            << ComicFormat::Tar << QStringList{"1.jpg=J1", "2.jpg=J2", "1.jpg=J3"} << QStringList{"J3", "J2"}
            << "book" << "" << "" << false << "";
        // The later 1.jpg holds a PNG under a JPEG's name. The page must be P5, 25 pixels wide,
        // which also shows that the picture's kind is told by its bytes and that nothing known of
        // the first member is kept for the second.
        QTest::newRow("a name given twice: the later member, not a JPEG")
            << ComicFormat::Tar << QStringList{"1.jpg=J1", "2.jpg=J2", "1.jpg=P5"} << QStringList{"P5", "J2"}
            << "book" << "" << "" << false << "";
        // A stored JPEG can be taken straight from the archive's bytes, which is another way
        // through the engine than unpacking, so the rule about repeats is tried there as well.
        QTest::newRow("repeated pictures once, stored 7-Zip")
            << ComicFormat::SevenZipStored << QStringList{"1.jpg=J1", "2.jpg=J2", "3.jpg=J1", "4.jpg=J2", "5.jpg=J3"}
            << QStringList{"J1", "J2", "J3"} << "book" << "" << "" << false << "";
        // Stored JPEGs left in the archive by their place in its header:
        // folders, empty files and links among them take no data.
        for (auto [format, name] : {std::pair{ComicFormat::SevenZipStored, "stored 7-Zip"}, {ComicFormat::Tar, "tar"}}) {
            // addRow() builds the row's name like printf, so the two formats get names of their
            // own in the test's output.
            QTest::addRow("a name given twice: the later member, %s", name)
                << format << QStringList{"1.jpg=J1", "2.jpg=J2", "1.jpg=J3"} << QStringList{"J3", "J2"} << "book"
                << "" << "" << false << "";
            QTest::addRow("a name given twice: the later member, not a JPEG, %s", name)
                << format << QStringList{"1.jpg=J1", "2.jpg=J2", "1.jpg=P5"} << QStringList{"P5", "J2"} << "book"
                << "" << "" << false << "";
            // If the folder, the empty file or the link were counted as having data, the pictures
            // after them would be looked for in the wrong place, and the comparison of raw bytes
            // in convert() would fail for J3 or J2.
            QTest::addRow("folders, empty files and links between pictures, %s", name)
                << format
                << QStringList{"a/=", "a/1.jpg=J1", "a/empty.txt=", "a/2.jpg=link:1.jpg", "b/=", "b/3.jpg=J3",
                               "c.jpg=J2"}
                << QStringList{"J1", "J3", "J2"} << "book" << "" << "" << false << "";
        }
        // The link has a picture's name and points outside the archive. It has to be passed over
        // rather than followed, and the book goes on with the other two pages.
        QTest::newRow("a link is no page")
            << ComicFormat::Tar << QStringList{"1.jpg=J1", "2.jpg=link:/etc/passwd", "3.jpg=J3"}
            << QStringList{"J1", "J3"} << "book" << "" << "" << false << "";
        // Both members are still pages; it is their names that must not lead to a place outside
        // the folder the archive is unpacked in. convert() looks for a stray 1.jpg at its end.
        QTest::newRow("names that climb out stay inside")
            << ComicFormat::Tar << QStringList{"../../1.jpg=J1", "/abs/2.jpg=J2"} << QStringList{"J1", "J2"}
            << "book" << "" << "" << false << "";

        // ComicInfo.xml.
        const QStringList three = {"01.jpg=J1", "02.jpg=J2", "03.jpg=J3"};
        // Title wins over series and number, and writer over penciller. Entry 0 has no bookmark
        // text and gives none; entries 1 and 2 become PDF pages 2 and 3; entry 9 is dropped and
        // the other two stay.
        QTest::newRow("ComicInfo: title, writer, language, right to left, bookmarks")
            << ComicFormat::Zip << (three + QStringList{"ComicInfo.xml=info:full"}) << QStringList{"J1", "J2", "J3"}
            << "The Long Night" << "Ann Writer" << "ja" << true << "Chapter 1@2;Chapter 2@3";
        // Here the file comes first in the archive and its name is in small letters; neither may
        // matter.
        QTest::newRow("ComicInfo in 7-Zip")
            << ComicFormat::SevenZip << (QStringList{"comicinfo.xml=info:full"} + three)
            << QStringList{"J1", "J2", "J3"} << "The Long Night" << "Ann Writer" << "ja" << true
            << "Chapter 1@2;Chapter 2@3";
        QTest::newRow("ComicInfo: series and number, penciller")
            << ComicFormat::Rar << (three + QStringList{"ComicInfo.xml=info:series"})
            << QStringList{"J1", "J2", "J3"} << "Night 12" << "Pen Ciller" << "" << false << "";
        QTest::newRow("ComicInfo: artist")
            << ComicFormat::Tar << (three + QStringList{"ComicInfo.xml=info:artist"})
            << QStringList{"J1", "J2", "J3"} << "book" << "Art Ist" << "en" << false << "";
        // Only a folder that holds pages counts as "beside": Other/ has no picture, so its title
        // must not be taken.
        QTest::newRow("ComicInfo beside the pages")
            << ComicFormat::Zip
            << QStringList{"Night/01.jpg=J1", "Night/02.jpg=J2", "Night/ComicInfo.xml=info:Beside",
                           "Other/ComicInfo.xml=info:Elsewhere"}
            << QStringList{"J1", "J2"} << "Beside" << "" << "" << false << "";
        // The file at the top wins although it comes later in the archive than the one beside the
        // pages.
        QTest::newRow("ComicInfo at the top before one beside")
            << ComicFormat::Zip
            << QStringList{"Night/01.jpg=J1", "Night/ComicInfo.xml=info:Beside", "ComicInfo.xml=info:Top"}
            << QStringList{"J1"} << "Top" << "" << "" << false << "";
        // A broken ComicInfo.xml costs the book its metadata, not its pages: the title goes back
        // to the file's name. The warning that goes with it is checked in warnings().
        QTest::newRow("ComicInfo not well formed: left out")
            << ComicFormat::Zip << (three + QStringList{"ComicInfo.xml=info:broken"})
            << QStringList{"J1", "J2", "J3"} << "book" << "" << "" << false << "";
        QTest::newRow("ComicInfo's outside entity not loaded")
            << ComicFormat::Tar << (three + QStringList{"ComicInfo.xml=info:entity"})
            << QStringList{"J1", "J2", "J3"} << "T" << "" << "" << false << "";
    }

    // Builds the row's archive, converts it and reads the PDF back. Title, author, language,
    // direction and outline are compared even where a row expects them empty, so a value that
    // turns up unasked fails too.
    void convert()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QStringList, items);
        QFETCH(QStringList, pages);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, lang);
        QFETCH(bool, rtl);
        QFETCH(QString, outline);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString book = dir.filePath("book" + extensionOf(format));
        QVERIFY(writeComic(book, format, members(items)));
        const QString out = dir.filePath("out.pdf");
        epub2pdf::convert(book, out);

        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The page count is checked first, since the macro leaves the test when it differs and the
        // loop below may then index both lists alike.
        QCOMPARE(r.pages.size(), pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            const QString key = pages.at(i);
            const PdfImage &page = r.pages.at(i);
            QCOMPARE(page.width, 20 + key.mid(1).toInt());
            // The page is the picture's size; a JPEG's bytes are the file's.
            QCOMPARE(page.page_width, page.width);
            QCOMPARE(page.page_height, page.height);
            // A JPEG must go into the PDF byte for byte, without being decoded and packed again.
            // PNG pages are held to their sizes alone.
            if (key.startsWith('J'))
                QVERIFY2(page.raw == picture(key), qPrintable(key));
        }
        QCOMPARE(r.title, title);
        QCOMPARE(r.author, author);
        QCOMPARE(r.lang, lang);
        // A book read from left to right must have no direction entry at all, which reads back as
        // an empty string.
        QCOMPARE(r.direction, rtl ? QStringLiteral("/R2L") : QString());
        QCOMPARE(r.outline, outline);
        // Nothing landed outside the temporary folder.
        QVERIFY(!QFile::exists(dir.filePath("1.jpg")));
    }

    // Each row is an archive that must be refused, with the kind of failure and the member to
    // blame. The kind goes through the table as an int, so FailureKind needs no metatype
    // declaration; failures() turns it back.
    void failures_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("detail");

        // As an EPUB without pages says it.
        QTest::newRow("no pictures, zip") << ComicFormat::Zip << QStringList{"notes.txt=text", "ComicInfo.xml=info:x"}
                                          << int(FailureKind::NoPages) << "" << "";
        QTest::newRow("no pictures, 7-Zip") << ComicFormat::SevenZip << QStringList{"a.txt=text"}
                                            << int(FailureKind::NoPages) << "" << "";
        // Both pictures are sound, but their names make them junk, so the book counts as having no
        // pages at all.
        QTest::newRow("only junk pictures") << ComicFormat::Tar << QStringList{"__MACOSX/._1.jpg=J1", ".x.jpg=J2"}
                                            << int(FailureKind::NoPages) << "" << "";
        QTest::newRow("empty archive") << ComicFormat::Tar << QStringList{} << int(FailureKind::NoPages) << "" << "";
        QTest::newRow("only a link") << ComicFormat::Tar << QStringList{"1.jpg=link:/etc/hostname"}
                                     << int(FailureKind::NoPages) << "" << "";
        // Pictures that cannot be read, by the member's name in the archive
        // (in a folder, left in the archive, unpacked, read by libarchive).
        QTest::newRow("text named as a picture, tar")
            << ComicFormat::Tar << QStringList{"ch 1/01.jpg=J1", "ch 1/02.jpg=text"} << int(FailureKind::CannotOpen)
            << "ch 1/02.jpg" << "";
        // This member starts with a JPEG's marker and so is taken for a damaged picture; the
        // member of plain text in the row above is refused as something that cannot be opened. The
        // rows that follow put the same damage through other archive kinds and other places in the
        // book.
        QTest::newRow("damaged JPEG, stored ZIP")
            << ComicFormat::ZipStored << QStringList{"01.jpg=J1", "02.jpg=badjpeg"}
            << int(FailureKind::DamagedPicture) << "02.jpg" << "";
        QTest::newRow("damaged JPEG, 7-Zip")
            << ComicFormat::SevenZip << QStringList{"a/01.jpg=badjpeg", "a/02.jpg=J2"}
            << int(FailureKind::DamagedPicture) << "a/01.jpg" << "";
        QTest::newRow("damaged JPEG, stored 7-Zip")
            << ComicFormat::SevenZipStored << QStringList{"a/01.jpg=J1", "a/02.jpg=badjpeg"}
            << int(FailureKind::DamagedPicture) << "a/02.jpg" << "";
        QTest::newRow("damaged JPEG, tar")
            << ComicFormat::Tar << QStringList{"a/01.jpg=badjpeg", "a/02.jpg=J2"}
            << int(FailureKind::DamagedPicture) << "a/01.jpg" << "";
        QTest::newRow("damaged PNG, ZIP") << ComicFormat::Zip << QStringList{"01.png=badpng", "02.jpg=J2"}
                                          << int(FailureKind::DamagedPicture) << "01.png" << "";
        QTest::newRow("damaged PNG, RAR") << ComicFormat::Rar << QStringList{"p/01.jpg=J1", "p/02.png=badpng"}
                                          << int(FailureKind::DamagedPicture) << "p/02.png" << "";
        // On a file system that ignores case the two names would be one file, and one picture
        // would overwrite the other. No single member is at fault, so `member` is empty and the
        // detail gives both names in the archive's order.
        QTest::newRow("names that differ only in case")
            << ComicFormat::Tar << QStringList{"p1.jpg=J1", "P1.jpg=J2"} << int(FailureKind::DamagedArchive) << ""
            << "members p1.jpg and P1.jpg differ only in case";
        QTest::newRow("names that differ only in case, ZIP")
            << ComicFormat::Zip << QStringList{"p1.jpg=J1", "P1.jpg=J2"} << int(FailureKind::DamagedArchive) << ""
            << "members p1.jpg and P1.jpg differ only in case";
    }

    void failures()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QStringList, items);
        QFETCH(int, kind);
        QFETCH(QString, member);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        const QString book = dir.filePath("book" + extensionOf(format));
        QVERIFY(writeComic(book, format, members(items)));
        checkFailure(book, FailureKind(kind), member, detail);
    }

    // Files that are no comic archive, or none that can be read, and paths
    // that are no file.
    void notAComic_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // null: nothing at the path; empty: a folder there
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        // 32 characters 20 times over make 640 bytes, more than the 512 of a tar header, so the
        // text is refused for what it says and not for being short.
        QTest::newRow("text") << QByteArray("just some words, not an archive\n").repeated(20)
                              << int(FailureKind::CannotOpen) << "not a comic archive (ZIP, RAR, 7-Zip or tar)";
        QTest::newRow("a RAR marker, then nothing of one")
            << QByteArray("Rar!\x1a\x07\x00", 7) + QByteArray(600, '\x5a') << int(FailureKind::DamagedArchive) << "";
        QTest::newRow("a 7-Zip signature, then nothing of one")
            << QByteArray("7z\xbc\xaf\x27\x1c\x00\x04", 8) + QByteArray(600, '\x5a')
            << int(FailureKind::DamagedArchive) << "";
        QTest::newRow("a ZIP's first bytes, then nothing of one")
            << QByteArray("PK\x03\x04", 4) + QByteArray(600, '\x5a') << int(FailureKind::CannotOpen)
            << "not a ZIP archive";
        QTest::newRow("nothing there") << QByteArray() << int(FailureKind::NoSuchFile) << "";
        // QByteArray("") is empty but not null, while QByteArray() in the row above is both.
        // notAComic() tells the folder from the missing file by that difference alone.
        QTest::newRow("a folder") << QByteArray("") << int(FailureKind::NotABook) << "";
    }

    void notAComic()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        const QString book = dir.filePath("notreally.cbr");
        // Three cases: not null but empty makes a folder with a book's name, other bytes make a
        // file, and null makes nothing, so the path stays free.
        if (!bytes.isNull() && bytes.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkdir("notreally.cbr"));
        } else if (!bytes.isNull()) {
            // The end of the block destroys the QFile, which flushes and closes it before the
            // conversion reads the path.
            QFile f(book);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        checkFailure(book, FailureKind(kind), QString(), detail);
        // The book list gets a record still: nothing, not a crash.
        QVERIFY(epub2pdf::epubMeta(book, dir.filePath("cover.jpg")).isEmpty());
    }

    // What does not stop a comic is a warning in the one form too: the
    // book, the member as the archive names it, what is wrong and what
    // comes of it. The book list's reading of ComicInfo.xml says the same.
    void warnings_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("listToo");
        QTest::newRow("a link") << ComicFormat::Tar << QStringList{"1.jpg=J1", "ch/2.jpg=link:1.jpg"} << "ch/2.jpg"
                                << "a link, not a picture; passed over" << true;
        QTest::newRow("ComicInfo not well formed")
            << ComicFormat::Zip << QStringList{"1.jpg=J1", "ComicInfo.xml=info:broken"} << "ComicInfo.xml"
            << "Damaged document: " << true;
        QTest::newRow("ComicInfo beside the pages, not well formed")
            << ComicFormat::SevenZip << QStringList{"ch/1.jpg=J1", "ch/ComicInfo.xml=info:broken"}
            << "ch/ComicInfo.xml" << "Damaged document: " << true;
        // The warning gives the page as ComicInfo.xml counts it, 9, without adding one. The other
        // two bookmarks of this file fit into three pages, so exactly one warning remains.
        QTest::newRow("a bookmark past the last page")
            << ComicFormat::Tar << QStringList{"1.jpg=J1", "2.jpg=J2", "3.jpg=J3", "ComicInfo.xml=info:full"}
            << "ComicInfo.xml" << "the bookmark \"Past the end\" names page 9, which the book does not have; it is left out"
            << false;
    }

    void warnings()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QStringList, items);
        QFETCH(QString, member);
        QFETCH(QString, says);
        QFETCH(bool, listToo);
        QTemporaryDir dir;
        const QString book = dir.filePath("book" + extensionOf(format));
        QVERIFY(writeComic(book, format, members(items)));
        const QString named = shown_path(book) + ": " + member + ": ";
        // The lambda asks for exactly one warning, so one given twice fails as well as one not
        // given. The count is checked before first() is called, as the macro leaves the lambda
        // there when the list is empty.
        const auto check = [&](const QStringList &warnings) {
            QVERIFY2(warnings.size() == 1, qPrintable(warnings.join('\n')));
            const QString &w = warnings.first();
            QVERIFY2(w.startsWith(named) && w.contains(says) && !w.contains("vellumark-"), qPrintable(w));
        };
        {
            // The conversion and the list's reading are captured in blocks of their own. The first
            // capture is gone before the second starts, so the warning of one cannot stand in for
            // that of the other.
            LogCapture log;
            epub2pdf::convert(book, dir.filePath("out.pdf"));
            check(log.warnings(named));
        }
        // The point of a warning as against a failure: the PDF is written all the same.
        QVERIFY(QFileInfo(dir.filePath("out.pdf")).size() > 0);
        if (listToo) {
            LogCapture log;
            epub2pdf::epubMeta(book, dir.filePath("cover.jpg"));
            check(log.warnings(named));
        }
    }

    // Samples of libarchive's own test data (tests/data/rar/README.md).
    void rarSamples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("member");
        QTest::newRow("RAR 4 without pictures") << "test_read_format_rar.rar" << int(FailureKind::NoPages) << "";
        QTest::newRow("RAR 5 solid without pictures")
            << "test_read_format_rar5_solid.rar" << int(FailureKind::NoPages) << "";
        // In this sample the names can still be read without the password, so the failure can say
        // which member needs it. In the next one the headers are encrypted too, no name is known,
        // and the member stays empty.
        QTest::newRow("RAR 4 encrypted") << "test_read_format_rar4_encrypted.rar" << int(FailureKind::PasswordNeeded)
                                         << "b.txt";
        QTest::newRow("RAR 5 encrypted headers")
            << "test_read_format_rar5_encrypted_filenames.rar" << int(FailureKind::PasswordNeeded) << "";
        QTest::newRow("RAR 5 first volume of several")
            << "test_read_format_rar5_multiarchive.part01.rar" << int(FailureKind::ArchiveVolume) << "";
    }

    void rarSamples()
    {
        QFETCH(QString, sample);
        QFETCH(int, kind);
        QFETCH(QString, member);
        QTemporaryDir dir;
        const QString book = dir.filePath("sample.cbr");
        // The sample is copied because checkFailure() writes beside the book, and because the book
        // should have a comic's extension. VM_SOURCE_DIR is joined with the path by the compiler
        // and so must be defined as a string literal.
        QVERIFY(QFile::copy(QStringLiteral(VM_SOURCE_DIR "/tests/data/rar/") + sample, book));
        checkFailure(book, FailureKind(kind), member, QString());
        // The book list still gets a record: nothing, not a crash.
        QVERIFY(epub2pdf::epubMeta(book, dir.filePath("cover.jpg")).isEmpty());
    }

    // The kind is told by content: a ".cbr" that is a ZIP, a ".cbz" that
    // is a 7-Zip archive.
    void kindByContent_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("zip named cbr") << ComicFormat::Zip << "book.cbr";
        QTest::newRow("7-Zip named cbz") << ComicFormat::SevenZip << "book.cbz";
        QTest::newRow("rar named cb7") << ComicFormat::Rar << "book.CB7";
        QTest::newRow("tar named cbr") << ComicFormat::Tar << "book.Cbr";
    }

    void kindByContent()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString book = dir.filePath(name);
        QVERIFY(writeComic(book, format, members({"2.jpg=J2", "1.jpg=J1"})));
        const QString out = dir.filePath("out.pdf");
        epub2pdf::convert(book, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 2);
        // 2.jpg was written first, so finding J1's bytes on the first page shows that the archive
        // was read as its true kind and its pages were sorted.
        QVERIFY(r.pages.at(0).raw == picture("J1"));
    }

    // Builds its archive with libzip directly, because the members need a password and ComicMember
    // is filled with just a name, bytes and a link.
    void encryptedZip()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("locked.cbz");
        const QByteArray jpeg = picture("J1");
        int err = 0;
        zip_t *za = zip_open(QFile::encodeName(book).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        QVERIFY(za);
        for (const char *name : {"1.jpg", "2.jpg"}) {
            // The last argument 0 leaves the buffer with the caller: libzip does not copy it and
            // reads it when the archive is closed. `jpeg` must therefore live, unchanged, until
            // zip_close(), and both members may share it.
            zip_source_t *src = zip_source_buffer(za, jpeg.constData(), zip_uint64_t(jpeg.size()), 0);
            const zip_int64_t index = zip_file_add(za, name, src, 0);
            QVERIFY(index >= 0);
            QCOMPARE(zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, "secret"), 0);
        }
        // The file is written in this call, so its result is what shows that the archive exists.
        // If it failed, the check below would meet a missing file and report something misleading.
        QCOMPARE(zip_close(za), 0);
        // Both members are locked; the failure names the first of them.
        checkFailure(book, FailureKind::PasswordNeeded, "1.jpg", QString());
    }

    // A stored picture read straight from the archive is checked against the
    // CRC-32 that its archive gives for it: damage in its middle fails the
    // book, naming the member, instead of going into the PDF. (A tar archive
    // has no such check; libarchive checks none of a stored RAR 4 member nor
    // of a stored 7-Zip member.)
    void damagedStoredPicture_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QString>("damaged");
        for (const char *member : {"1", "2"}) {
            QTest::addRow("rar, %s.jpg", member) << ComicFormat::Rar << QString(member);
            QTest::addRow("rar 5, %s.jpg", member) << ComicFormat::Rar5 << QString(member);
            QTest::addRow("stored zip, %s.jpg", member) << ComicFormat::ZipStored << QString(member);
            QTest::addRow("stored 7-zip, %s.jpg", member) << ComicFormat::SevenZipStored << QString(member);
        }
    }

    void damagedStoredPicture()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QString, damaged);
        QTemporaryDir dir;
        const QString book = dir.filePath("book" + extensionOf(format));
        QVERIFY(writeComic(book, format, members({"1.jpg=J1", "2.jpg=J2"})));
        QFile f(book);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray jpeg = picture("J" + damaged);
        // The JPEG's bytes are found whole in the file just because it is stored and not packed.
        // The position must be above 0, since the archive's own headers come first; -1 would mean
        // that the picture was not stored as it is.
        const qsizetype at = bytes.indexOf(jpeg);
        QVERIFY(at > 0);
        // For a JPEG of 1000 bytes this is 900 bytes into it. The XOR with a value other than 0 is
        // sure to change the byte, and the length stays the same, so nothing but the CRC-32 tells
        // the damage.
        const qsizetype middle = at + jpeg.size() * 9 / 10;  // in the scans, past the header
        bytes[middle] = char(bytes[middle] ^ 0x55);
        // readAll() left the position at the end of the file, so without the seek the changed copy
        // would be added after the old one. The close() that follows puts the bytes on disk before
        // the conversion opens the book.
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();
        // The failure is a damaged archive and not a damaged picture: the mismatch is found
        // against the archive's checksum, whatever a picture decoder would make of the bytes.
        checkFailure(book, FailureKind::DamagedArchive, damaged + ".jpg", "CRC");
    }

    // More than a book of its size may unpack to: 70 MiB of zeros packed
    // into a few KiB.
    void bomb()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("bomb.cb7");
        // The book has a good page, so it does not fail for want of pictures. The zeros are no
        // picture, yet they count towards the limit.
        QVERIFY(writeComic(book, ComicFormat::SevenZip,
                           {{"1.jpg", picture("J1"), {}}, {"zeros.bin", QByteArray(70 << 20, '\0'), {}}}));
        // The shift binds tighter than the comparison, so this asks for less than 1048576 bytes.
        // It makes sure that the archive really is small against the 73400320 bytes it unpacks to.
        QVERIFY(QFileInfo(book).size() < 1 << 20);
        checkFailure(book, FailureKind::CannotUnpack, QString(), "bytes unpacked");
    }

    // `fields` lists the record as "name=value" items joined by semicolons, in the order
    // epubMeta() gives them. `coverWidth` is the width of the picture expected as cover at its
    // height of 16: 21 stands for J1, which is first by name though not in the archive.
    void meta_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<int>("coverWidth");
        const QStringList pics = {"02.jpg=J2", "01.jpg=J1", "03.jpg=J3"};
        QTest::newRow("zip, front cover from ComicInfo")
            << ComicFormat::Zip << (pics + QStringList{"ComicInfo.xml=info:full"})
            << "title=The Long Night;creator=Ann Writer;language=ja" << 21;
        QTest::newRow("7-Zip, FrontCover page") << ComicFormat::SevenZip
                                                << (QStringList{"ComicInfo.xml=" + QString("info:cover")} + pics)
                                                << "title=cover" << 21;
        QTest::newRow("rar, series") << ComicFormat::Rar << (pics + QStringList{"ComicInfo.xml=info:series"})
                                     << "title=Night 12;creator=Pen Ciller" << 21;
        // Without ComicInfo.xml the record has no title at all, whereas the PDF of such a book
        // gets the file's base name.
        QTest::newRow("tar without ComicInfo: first page") << ComicFormat::Tar << pics << "" << 21;
    }

    void meta()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QStringList, items);
        QFETCH(QString, fields);
        QFETCH(int, coverWidth);
        QTemporaryDir dir;
        const QString book = dir.filePath("book" + extensionOf(format));
        QVERIFY(writeComic(book, format, members(items)));
        const QString cover = dir.filePath("cover.jpg");
        QStringList got;
        for (const auto &field : epub2pdf::epubMeta(book, cover))
            got.append(field.first + "=" + field.second);
        QCOMPARE(got.join(';'), fields);
        const QImage thumb(cover);
        // The thumbnail may be of another size, so its width is scaled to a height of 16: one of
        // 210 by 160 gives 210 * 16 / 160 = 21. The tolerance leaves room for rounding to whole
        // pixels.
        QVERIFY(!thumb.isNull());
        // A thumbnail keeps the picture's proportions.
        QVERIFY(qAbs(thumb.width() * 16.0 / thumb.height() - coverWidth) < 1.5);
    }

    // Pages and a cover in the picture formats beyond JPEG and PNG, as the
    // table of formats gives them.
    void webpAndJpeg2000()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("book.cb7");
        // Widths 30, 31 and 32 (J12 is 20 + 12) tell the three pages apart, so the checks below
        // show both that each format was read and that the order is right.
        QVERIFY(writeComic(book, ComicFormat::SevenZip,
                           {{"01.webp", webpBytes(testImage(30, 16, 1)), {}},
                            {"02.jp2", jpeg2000Bytes(testImage(31, 16, 2)), {}},
                            {"03.jpg", picture("J12"), {}}}));
        const QString out = dir.filePath("out.pdf");
        epub2pdf::convert(book, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 3);
        QCOMPARE(r.pages.at(0).width, 30);
        QCOMPARE(r.pages.at(1).width, 31);
        QCOMPARE(r.pages.at(2).width, 32);
        // With no ComicInfo.xml the cover is the first page, so here it has to be made from the
        // WebP picture.
        const QString cover = dir.filePath("cover.jpg");
        epub2pdf::epubMeta(book, cover);
        QVERIFY(!QImage(cover).isNull());
    }

    // The FrontCover page is the cover, whichever page it is.
    void frontCover()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("book.cbz");
        // Pages are counted from 0, so "2" is the third page, 3.jpg.
        const QByteArray info = comicInfoXml({{"Title", "T"}}, {{"2", "FrontCover", ""}});
        QList<ComicMember> m = members({"1.jpg=J1", "2.jpg=J2"});
        QImage wide(120, 16, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        m.append({"3.jpg", imageBytes(wide, "JPG", 90), {}});
        m.append({"ComicInfo.xml", info, {}});
        QVERIFY(writeComic(book, ComicFormat::Zip, m));
        const QString cover = dir.filePath("cover.jpg");
        epub2pdf::epubMeta(book, cover);
        const QImage thumb(cover);
        QVERIFY(!thumb.isNull());
        // The wide picture is 120 by 16, a ratio of 7.5, and J1 and J2 are at most 22 by 16, below
        // 1.4. A ratio above 5 can therefore come from the marked page alone, at whatever size the
        // thumbnail is.
        QVERIFY2(thumb.width() > thumb.height() * 5, qPrintable(QString::number(thumb.width())));
    }

    // The command line: --meta, and a library folder whose comic archives
    // are converted beside its EPUB books, each named by its title.
    void commandLine()
    {
        const QString program = QStringLiteral(VM_CONVERTER);
        QVERIFY2(QFileInfo(program).isExecutable(), "vellumark-convert is not built");
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("lib/Night") && root.mkpath("out"));
        // The extension is in capitals, and the name sorts after "Night 9" by the value of its
        // number but before it as plain text. The output below shows both being handled.
        QVERIFY(writeComic(root.filePath("lib/Night/Night 10.CBZ"), ComicFormat::ZipStored,
                           members({"1.jpg=J1", "2.jpg=J2", "ComicInfo.xml=info:Ten"})));
        QVERIFY(writeComic(root.filePath("lib/Night/Night 9.cb7"), ComicFormat::SevenZip, members({"1.jpg=J3"})));
        // This is a sound comic archive with a .txt name. A library folder is searched by
        // extension, so it must not be counted: the run below says two books, not three.
        QVERIFY(writeComic(root.filePath("lib/Night/notes.cbz.txt"), ComicFormat::Zip, members({"1.jpg=J3"})));

        QProcess run;
        // The one QProcess serves both runs, which works because the first has been waited for and
        // has ended before the second starts.
        run.start(program, {"--meta", root.filePath("lib/Night/Night 10.CBZ"), root.filePath("thumb.jpg")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.readAllStandardOutput().trimmed(), QByteArray("{\"title\":\"Ten\"}"));
        QVERIFY(!QImage(root.filePath("thumb.jpg")).isNull());

        run.start(program, {"-o", root.filePath("out"), root.filePath("lib")});
        QVERIFY(run.waitForFinished(60000));
        const QString said = lf_lines(QString::fromUtf8(run.readAllStandardOutput()));
        QVERIFY2(run.exitCode() == 0, qPrintable(said + run.readAllStandardError()));
        // Night 9 comes first, by number. It has no ComicInfo.xml, so its PDF is named after the
        // file; the other has the title "Ten" and becomes Ten.pdf.
        QCOMPARE(said.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"[1/2] " + root.filePath("lib/Night/Night 9.cb7") + " -> " + root.filePath("out/Night 9.pdf"),
                              "[2/2] " + root.filePath("lib/Night/Night 10.CBZ") + " -> " + root.filePath("out/Ten.pdf")}));
        QCOMPARE(readPdf(root.filePath("out/Ten.pdf")).pages.size(), 2);
    }

    // A comic's failure reaches the window and the command line in its
    // parts, as an EPUB's does: the row's tip gives the member and the
    // translated lead-in, the one-book command the whole text, a batch's
    // line the text without the book; nothing is left in the output folder.
    void reasonsShown_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("member");
        QTest::newRow("no pictures") << ComicFormat::Zip << QStringList{"a.txt=text"} << int(FailureKind::NoPages)
                                     << "";
        QTest::newRow("a damaged picture") << ComicFormat::SevenZip << QStringList{"ch 1/01.jpg=J1", "ch 1/02.jpg=badjpeg"}
                                           << int(FailureKind::DamagedPicture) << "ch 1/02.jpg";
        QTest::newRow("names that differ only in case")
            << ComicFormat::Tar << QStringList{"p1.jpg=J1", "P1.jpg=J2"} << int(FailureKind::DamagedArchive) << "";
    }

    // Follows one failure through four outlets: convert_book(), the text of a list row, the
    // converter given one book, and the converter given an output folder. The expected texts are
    // put together from the same three pieces, `named`, `lead` and `detail`, so the outlets cannot
    // drift apart unnoticed.
    void reasonsShown()
    {
        QFETCH(ComicFormat, format);
        QFETCH(QStringList, items);
        QFETCH(int, kind);
        QFETCH(QString, member);
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("out"));
        const QString book = root.filePath("Night 3" + extensionOf(format));
        QVERIFY(writeComic(book, format, members(items)));

        const BookOutcome outcome = convert_book(book, QStringLiteral("Night"), root.filePath("out"));
        QVERIFY(!outcome.ok);
        const epub2pdf::Failure &failure = outcome.failure;
        QVERIFY2(failure.kind == FailureKind(kind), qPrintable(outcome.error));
        QCOMPARE(failure.book, book);
        QCOMPARE(failure.member, member);
        // Hidden entries are listed too, so a temporary file with a leading dot would be found as
        // well as a PDF.
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        const QString named = member.isEmpty() ? QString() : member + ": ";
        const QString lead = epub2pdf::failure_lead_in(FailureKind(kind));
        const QString detail = failure.detail.isEmpty() ? QString() : ": " + failure.detail;
        // The texts below put the book in front of the detail themselves; a detail that held the
        // path would show it twice.
        QVERIFY2(!detail.contains(book) && !detail.contains("vellumark-"), qPrintable(detail));

        ItemData item;
        item.status = ItemData::STATUS_FAILED;
        item.failure = failure;
        item.error = outcome.error;
        MarkTranslator marks;
        // The translator is state of the whole application. It is removed before the comparison,
        // because a failing QCOMPARE returns at once and would skip a removal placed after it.
        QCoreApplication::installTranslator(&marks);
        const QString tip = row_failure_text(item);
        QCoreApplication::removeTranslator(&marks);
        // The angle brackets mark what went through translation: the heading and the lead-in. The
        // member's name and the detail must stand outside them, as they are passed on as they are.
        QCOMPARE(tip, "<Convert failed>\n" + named + "<" + lead + ">" + detail);

        const QString program = QStringLiteral(VM_CONVERTER);
        QProcess run;
        run.start(program, {book, root.filePath("one.pdf")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 1);
        const QStringList said = lf_lines(QString::fromUtf8(run.readAllStandardError())).split('\n', Qt::SkipEmptyParts);
        // One book's failure goes to standard error with the path in front, and other lines may
        // stand around it. In the batch run below it goes to standard output, and that one line
        // must be all there is.
        QVERIFY2(said.contains(shown_path(book) + ": " + named + lead + detail), qPrintable(said.join('\n')));
        QVERIFY(!QFileInfo::exists(root.filePath("one.pdf")));

        run.start(program, {"-o", root.filePath("out"), book});
        QVERIFY(run.waitForFinished(30000));
        const QStringList lines = lf_lines(QString::fromUtf8(run.readAllStandardOutput())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList{"[1/1] " + book + " failed: " + named + lead + detail});
    }

    // Volumes of multi-volume RAR archives are told by their main header.
    void rarVolume_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("volume");
        // Gives the first 64 bytes of a sample, which is as much as is_rar_volume() gets to judge
        // by here.
        const auto sample = [](const char *name) {
            QFile f(QStringLiteral(VM_SOURCE_DIR "/tests/data/rar/") + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
        };
        QTest::newRow("RAR 5, first of several volumes") << sample("test_read_format_rar5_multiarchive.part01.rar") << true;
        QTest::newRow("RAR 5, solid, one volume") << sample("test_read_format_rar5_solid.rar") << false;
        QTest::newRow("RAR 4, one volume") << sample("test_read_format_rar.rar") << false;
        QByteArray rar4 = sample("test_read_format_rar.rar");
        // A RAR 4 marker takes bytes 0 to 6. The main header follows with its CRC in 7 and 8, its
        // type in 9 and its flags from 10, whose lowest bit says volume. The header's CRC is left
        // as it was, so the expected answer also means that is_rar_volume() does not depend on it.
        rar4[10] = char(rar4[10] | 0x01);  // the main header's volume flag
        QTest::newRow("RAR 4, a volume") << rar4 << true;
        // The RAR 5 marker takes 8 bytes, so a single byte of the main header is left. The answer
        // must be no, without reading on behind it.
        QTest::newRow("cut short") << QByteArray("Rar!\x1a\x07\x01\x00\x01", 9) << false;
        QTest::newRow("not RAR") << QByteArray("PK\x03\x04") << false;
    }

    void rarVolume()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, volume);
        QCOMPARE(epub2pdf::engine::is_rar_volume(head), volume);
    }

    // The file headers of stored RAR members, read by hand: a whole one
    // gives the member's place, size and CRC-32; any part of one, or one
    // with a byte changed, gives nothing (and reads nothing past its end).
    void rarStoredHeaders_data()
    {
        QTest::addColumn<ComicFormat>("format");
        QTest::newRow("rar 4") << ComicFormat::Rar;
        QTest::newRow("rar 5") << ComicFormat::Rar5;
    }

    // Stores one JPEG, cuts the bytes between the main header and the JPEG out of the archive, and
    // gives these to the parser for the row's format, first whole and then spoilt in every
    // position.
    void rarStoredHeaders()
    {
        QFETCH(ComicFormat, format);
        QTemporaryDir dir;
        const QString book = dir.filePath("book.cbr");
        const QByteArray jpeg = picture("J1");
        QVERIFY(writeComic(book, format, {{"a.jpg", jpeg, {}}}));
        QFile f(book);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const qsizetype data = bytes.indexOf(jpeg);
        // The file header starts after the marker and the main header.
        const qsizetype header = format == ComicFormat::Rar ? 20 : 8 + 4 + 1 + 3;
        const auto parse = [&](const QByteArray &head) {
            return format == ComicFormat::Rar ? epub2pdf::engine::rar4_stored_member(head)
                                              : epub2pdf::engine::rar5_stored_member(head);
        };
        const QByteArray head = bytes.mid(header, data - header);
        const auto whole = parse(head);
        QVERIFY(whole);
        // `data_from` counts from the start of the file header and not of the archive, so the
        // header's own position is added before comparing.
        QCOMPARE(header + whole->data_from, data);
        QCOMPARE(whole->size, quint64(jpeg.size()));
        QCOMPARE(whole->crc, quint32(crc32(0, reinterpret_cast<const Bytef *>(jpeg.constData()), uInt(jpeg.size()))));
        // Stops one byte short of the whole header, which was shown to parse above. The loop below
        // changes a byte in every position, the header's stored checksum among them.
        for (qsizetype cut = 0; cut < head.size(); ++cut)
            QVERIFY2(!parse(head.left(cut)), qPrintable(QString::number(cut)));
        for (qsizetype at = 0; at < head.size(); ++at) {
            QByteArray changed = head;
            changed[at] = char(changed[at] ^ 0x20);
            QVERIFY2(!parse(changed), qPrintable(QString::number(at)));
        }
    }

    // A stored 7-Zip archive whose header is not read by hand (here a later
    // minor version, which libarchive takes) is read through libarchive, its
    // JPEGs found in the file there: the same PDF as from its header.
    void storedSevenZipWithoutItsHeader()
    {
        // The two books lie in different folders under the same name. The title comes from the
        // file name here, so different names would make the PDFs differ for that reason alone.
        QTemporaryDir a, b;
        const QString read = a.filePath("book.cb7"), passed = b.filePath("book.cb7");
        const QStringList items = {"ch/=", "ch/1.jpg=J1", "ch/2.png=P4", "empty.txt=", "3.jpg=J2"};
        QVERIFY(writeComic(read, ComicFormat::SevenZipStored, members(items)));
        QFile f(read);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The copy is taken before the byte is changed: `passed` stays as it was written, and
        // `read` becomes the one with the other version.
        QVERIFY(QFile::copy(read, passed));
        // The 7-Zip signature takes bytes 0 to 5, the major version byte 6 and the minor version
        // byte 7. The checksum of the start covers bytes 12 to 31, so the archive stays valid
        // after this change.
        bytes[7] = char(9);
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();
        quint64 at = 0, size = 0;
        // Makes sure that the changed archive does take the other way. Otherwise both conversions
        // could go through the header and the comparison would prove nothing.
        QVERIFY(!epub2pdf::engine::seven_zip_header_place(bytes.left(32), at, size));
        epub2pdf::convert(read, a.filePath("out.pdf"));
        epub2pdf::convert(passed, b.filePath("out.pdf"));
        QFile one(a.filePath("out.pdf")), two(b.filePath("out.pdf"));
        QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
        const QByteArray pdf = one.readAll();
        // Two empty files would be equal as well, so the first is shown to be a PDF before the two
        // are compared.
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(pdf, two.readAll());
    }

    // The header of a stored 7-Zip archive, read by hand: each item in the
    // header's order, a stored one with its place, size and CRC-32; any part
    // of the start or of the header, or either with a byte changed, gives
    // nothing (and reads nothing past its end).
    void sevenZipHeader()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("book.cb7");
        const QByteArray j1 = picture("J1"), j2 = picture("J2");
        QVERIFY(writeComic(book, ComicFormat::SevenZipStored, members({"d/=", "d/a.jpg=J1", "e.txt=", "b.jpg=J2"})));
        QFile f(book);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray signature = bytes.left(32);
        quint64 at = 0, size = 0;
        QVERIFY(epub2pdf::engine::seven_zip_header_place(signature, at, size));
        // The header is the last thing in the archive: its place and size together must reach the
        // file's end exactly.
        QCOMPARE(at + size, quint64(bytes.size()));
        const QByteArray header = bytes.mid(qsizetype(at), qsizetype(size));
        const auto items = epub2pdf::engine::seven_zip_items(signature, header);
        // The folder and the empty file are items too, which makes four. Just the two pictures are
        // marked as stored, and the loop reads each at the place given for it.
        QCOMPARE(items.size(), size_t(4));
        QList<QByteArray> stored;
        for (const auto &item : items) {
            if (!item.stored)
                continue;
            const QByteArray data = bytes.mid(qsizetype(item.data_at), qsizetype(item.size));
            QCOMPARE(item.crc, quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
            stored.append(data);
        }
        QCOMPARE(stored, (QList<QByteArray>{j1, j2}));
        for (qsizetype cut = 0; cut < header.size(); ++cut)
            QVERIFY2(epub2pdf::engine::seven_zip_items(signature, header.left(cut)).empty(),
                     qPrintable(QString::number(cut)));
        for (qsizetype cut = 0; cut < signature.size(); ++cut)
            QVERIFY2(epub2pdf::engine::seven_zip_items(signature.left(cut), header).empty(),
                     qPrintable(QString::number(cut)));
        // The start holds a CRC-32 of the header, so a changed byte in any position must be
        // noticed before the header's content is believed. In the start itself, changed below, the
        // bytes are either the signature, the version, a checksum or covered by that checksum.
        for (qsizetype i = 0; i < header.size(); ++i) {
            QByteArray changed = header;
            changed[i] = char(changed[i] ^ 0x20);
            QVERIFY2(epub2pdf::engine::seven_zip_items(signature, changed).empty(), qPrintable(QString::number(i)));
        }
        for (qsizetype i = 0; i < signature.size(); ++i) {
            QByteArray changed = signature;
            changed[i] = char(changed[i] ^ 0x20);
            QVERIFY2(epub2pdf::engine::seven_zip_items(changed, header).empty(), qPrintable(QString::number(i)));
        }
        // A header changed and its CRC-32 made again reads within its bytes
        // (the sanitizers' builds tell), and a stored item it gives lies
        // after the start.
        const auto put32 = [](QByteArray &b, int from, quint32 v) {
            for (int k = 0; k < 4; ++k)
                b[from + k] = char(v >> (8 * k));
        };
        for (qsizetype i = 0; i < header.size(); ++i) {
            // Three changes for each byte: the lowest bit, the highest bit and all bits. The
            // highest matters because in 7-Zip's packed numbers the top bits of the first byte say
            // how many bytes follow.
            for (const char flip : {'\x01', '\x80', '\xff'}) {
                QByteArray changed = header;
                changed[i] = char(changed[i] ^ flip);
                QByteArray start = signature;
                // Bytes 28 to 31 hold the header's checksum, and bytes 8 to 11 that of bytes 12 to
                // 31. The first must be put in before the second is worked out, since it lies in
                // the range the second covers; the other way round the start would be refused and
                // the parser not be tried at all.
                put32(start, 28, quint32(crc32(0, reinterpret_cast<const Bytef *>(changed.constData()), uInt(changed.size()))));
                put32(start, 8, quint32(crc32(0, reinterpret_cast<const Bytef *>(start.constData() + 12), 20)));
                for (const auto &item : epub2pdf::engine::seven_zip_items(start, changed))
                    QVERIFY(!item.stored || item.data_at >= 32);
            }
        }
    }

    // Plain lists of names and the pages that comic_pages() must make of them, without building an
    // archive. The expected lists also show that a name comes back spelt as it was given.
    void pageOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("numbers by value") << QStringList{"p10.jpg", "p9.jpg", "p100.jpg"}
                                          << QStringList{"p9.jpg", "p10.jpg", "p100.jpg"};
        QTest::newRow("case ignored") << QStringList{"B.jpg", "a.jpg"} << QStringList{"a.jpg", "B.jpg"};
        // Compared as whole strings, "ch 2/" would come before "ch/", as a space sorts before a
        // slash. Compared folder by folder, "ch" is the shorter name and comes first.
        QTest::newRow("folders step by step")
            << QStringList{"ch 10/1.jpg", "ch 2/10.jpg", "ch 2/9.jpg", "ch/1.jpg"}
            << QStringList{"ch/1.jpg", "ch 2/9.jpg", "ch 2/10.jpg", "ch 10/1.jpg"};
        // The last name has no extension at all and must simply be left out, like those with
        // extensions that are no picture's.
        QTest::newRow("picture formats of the table, any case")
            << QStringList{"a.JPG", "b.jpeg", "c.PNG", "d.webp", "e.gif", "f.txt", "g.xml", "h.pdf", "i"}
            << QStringList{"a.JPG", "b.jpeg", "c.PNG", "d.webp", "e.gif"};
        // The __MACOSX folder is junk at any depth and in small letters too, and a folder with a
        // leading dot rules out what lies in it.
        QTest::newRow("junk") << QStringList{"__MACOSX/a.jpg", "x/__macosx/b.jpg", ".a.jpg", "x/.y/c.jpg",
                                             "Thumbs.db", "ok.jpg"}
                              << QStringList{"ok.jpg"};
    }

    void pageOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, pages);
        QCOMPARE(epub2pdf::engine::comic_pages(names), pages);
    }
};

// Makes a main() that creates the application object before running the slots; installing a
// translator in reasonsShown() needs one. As the class is declared in a .cpp file, its generated
// moc code has to be included after it.
QTEST_MAIN(TestComics)
#include "test_comics.moc"

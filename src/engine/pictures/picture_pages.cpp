/*
 * Adds one page per picture to a QPDF document, giving each image stream a provider that qpdf
 * calls only when it writes the document. A provider copies the picture's file, joins a PNG's IDAT
 * data or takes the data from the shared AheadEncoder, and the page is then reported to
 * PageProgress. The providers hold shared pointers to the encoder, the copy buffer and the
 * progress object, which keeps these alive after add_picture_pages() has returned. Files that are
 * copied must still be there, with the size recorded in PictureInfo, when the document is written.
 */
#include "engine/pictures/picture_pages.h"
#include "engine/failure.h"

#include "engine/bytes.h"
#include "engine/pdf_writer.h"
#include "engine/pictures/ahead_encoder.h"
#include "engine/pictures/picture_formats.h"
#include "engine/pictures/picture_limits.h"
#include "engine/progress.h"

#include <QFile>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace epub2pdf {

namespace engine {

namespace {

// The writer takes a stream's data best in one piece: given in pieces, it
// grows its buffer again and again, copying and faulting in fresh memory
// each time. Pictures copied from their files are therefore read whole into
// one buffer that the writer reuses from picture to picture; after a large
// picture the buffer goes, so that it does not hold memory while the next
// pictures are made.
void done_with(Bytes &buffer, qint64 size)
{
    if (size > KEEP_COPY_BUFFER)
        buffer.free();
}

[[noreturn]] void changed(const QString &path)
{
    fail(FailureKind::CannotRead, path, QStringLiteral("the file has changed"));
}

void read_exactly(QFile &file, uchar *dst, qint64 size, const QString &path)
{
    // read() may give fewer bytes than asked for, so the loop goes on until `size` bytes are in. A
    // result of 0 means that the file ended early.
    for (qint64 done = 0; done < size;) {
        const qint64 got = file.read(reinterpret_cast<char *>(dst + done), size - done);
        if (got < 0)
            fail(FailureKind::CannotRead, path, file.errorString());
        if (got == 0)
            changed(path);
        done += got;
    }
}

void provide_file(const PictureInfo &info, Bytes &buffer, Pipeline *out)
{
    QFile file(info.path);
    // The page's dictionary and the buffer's size rest on what was recorded earlier, so a file of
    // another size is refused before anything is read. One that cannot be opened is reported the
    // same way.
    if (!file.open(QIODevice::ReadOnly) || file.size() != info.file_size)
        changed(info.path);
    uchar *data = buffer.room(size_t(info.file_size));
    read_exactly(file, data, info.file_size, info.path);
    out->write(data, size_t(info.file_size));
    out->finish();
    done_with(buffer, info.file_size);
}

void provide_png_raw(const PictureInfo &info, Bytes &buffer, Pipeline *out)
{
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != info.file_size)
        changed(info.path);
    // The IDAT pieces form one zlib stream only when joined in file order, without the chunk
    // headers and checksums between them. Pieces of 100 and 50 bytes go to offsets 0 and 100, and
    // 150 bytes are written at once.
    qint64 total = 0;
    for (const auto &r : info.idat)
        total += r.second;
    uchar *data = buffer.room(size_t(total));
    qint64 at = 0;
    for (const auto &r : info.idat) {
        if (!file.seek(r.first))
            fail(FailureKind::CannotRead, info.path, file.errorString());
        read_exactly(file, data + at, r.second, info.path);
        at += r.second;
    }
    out->write(data, size_t(total));
    out->finish();
    done_with(buffer, total);
}

QPDFObjectHandle predictor_parms(int colors, int bpc, int columns)
{
    // Predictor 15 means that each row starts with its own PNG filter byte, so the same parameters
    // suit a PNG's original rows and the encoder's Up-filtered ones. The other values give the row
    // length and must match the data: 100 columns of 3 colours at 8 bits make rows of 301 bytes.
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(colors));
    parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bpc));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(columns));
    return parms;
}

void add_picture_page(QPDF &pdf, const PictureInfo &picture, const std::shared_ptr<AheadEncoder> &encoder,
                      const std::shared_ptr<Bytes> &buffer, const std::shared_ptr<PageProgress> &progress,
                      size_t index)
{
    QPDFObjectHandle image = pdf.newStream();
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
    const PictureFormat &format = format_of(picture.kind);
    // Data that declares its own colours (JPEG 2000) gets none of ours.
    if (!format.colour_in_data)
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(picture.bpc));

    int colors = 3;
    // A format with its colours in the data is sent to the Rgb case, which then adds nothing, so
    // picture.color has no effect on it.
    switch (format.colour_in_data ? PictureInfo::Color::Rgb : picture.color) {
    case PictureInfo::Color::Gray:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        colors = 1;
        break;
    case PictureInfo::Color::Rgb:
        if (!format.colour_in_data)
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        break;
    case PictureInfo::Color::Cmyk:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
        colors = 4;
        // One pair per component, each running from 1 down to 0, so that the highest stored value
        // counts as no ink.
        if (picture.adobe_inverted)
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        break;
    case PictureInfo::Color::Indexed: {
        QPDFObjectHandle cs = QPDFObjectHandle::newArray();
        cs.appendItem(QPDFObjectHandle::newName("/Indexed"));
        cs.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
        // /Indexed takes the highest index, not the number of entries: a palette of 768 bytes has
        // 256 entries and gives 255.
        cs.appendItem(QPDFObjectHandle::newInteger(picture.palette.size() / 3 - 1));
        cs.appendItem(QPDFObjectHandle::newString(picture.palette.toStdString()));
        dict.replaceKey("/ColorSpace", cs);
        // The rows hold one index per pixel; the palette's three colours do not count for the
        // predictor.
        colors = 1;
        break;
    }
    }
    // Sixteen bits per component need PDF 1.5; the writer raises the
    // header to the catalog's version.
    if (picture.bpc == 16)
        pdf.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/1.5"));

    // The picture's data and how the writer gets it.
    const PictureInfo info = picture;
    // The providers run after this function has returned, so they capture the copy `info` and not
    // the reference `picture`.
    std::function<void(Pipeline *)> provide;
    QPDFObjectHandle filter;
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    // PNG's row in the table has a null filter, so PngRaw must be caught here and not reach the
    // last branch, which makes a name of format.filter.
    if (picture.kind == PictureInfo::Kind::PngRaw) {
        // A PNG's own rows, under its own filters.
        filter = QPDFObjectHandle::newName("/FlateDecode");
        parms = predictor_parms(colors, picture.bpc, picture.width);
        provide = [info, buffer](Pipeline *p) { provide_png_raw(info, *buffer, p); };
    } else if (is_decoded(picture.kind)) {
        // Decoded rows (the probe gives their bits per component), Up-filtered.
        filter = QPDFObjectHandle::newName("/FlateDecode");
        parms = predictor_parms(colors, picture.bpc, picture.width);
        provide = [encoder, index](Pipeline *p) { encoder->provide(index, p); };
    } else {
        // The file's bytes, read by the format's filter.
        filter = QPDFObjectHandle::newName(format.filter);
        // Replaces any version set for an earlier page. The present table and the sixteen-bit case
        // both ask for 1.5, so the order of pages makes no difference.
        if (format.pdf_version)
            pdf.getRoot().replaceKey("/Version", QPDFObjectHandle::newName(std::string("/") + format.pdf_version));
        // The data is already RGB; 0 tells the JPEG filter not to convert it from YCbCr.
        if (picture.rgb_no_transform) {
            parms = QPDFObjectHandle::newDictionary();
            parms.replaceKey("/ColorTransform", QPDFObjectHandle::newInteger(0));
        }
        if (picture.archive)
            provide = [encoder, index](Pipeline *p) { encoder->provide(index, p); };
        else
            provide = [info, buffer](Pipeline *p) { provide_file(info, *buffer, p); };
    }
    image.replaceStreamData(
        [provide, progress, index](Pipeline *p) {
            try {
                provide(p);
            } catch (...) {
                // Called inside the handler, while the exception is still the current one; the
                // same exception then goes on to qpdf.
                keep_stream_failure();
                throw;
            }
            // Reached only when provide() has returned normally, so a failed picture is not
            // reported as written.
            if (progress)
                progress->written(index);
        },
        filter, parms);

    // An image is drawn in a unit square, which the matrix scales to the page: a picture of 800 by
    // 1200 gives "800 0 0 1200 0 0 cm" and fills the MediaBox set below.
    const std::string content = "q\n" + std::to_string(picture.width) + " 0 0 " + std::to_string(picture.height) +
                                " 0 0 cm\n/Im0 Do\nQ\n";
    QPDFObjectHandle contents = pdf.newStream(content);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);

    QPDFObjectHandle mediabox = QPDFObjectHandle::newArray();
    mediabox.appendItem(QPDFObjectHandle::newInteger(0));
    mediabox.appendItem(QPDFObjectHandle::newInteger(0));
    mediabox.appendItem(QPDFObjectHandle::newInteger(picture.width));
    mediabox.appendItem(QPDFObjectHandle::newInteger(picture.height));

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", mediabox);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    // `false` appends the page at the end, which keeps the pages in the order of the pictures.
    pdf.addPage(pdf.makeIndirectObject(page), false);
}

}  // namespace

void add_picture_pages(QPDF &pdf, const std::vector<PictureInfo> &pictures,
                       const std::shared_ptr<PageProgress> &progress)
{
    auto encoder = std::make_shared<AheadEncoder>(pictures);
    // The first pictures are made while the pages and the rest of the
    // document are set up and the writer starts.
    encoder->start();
    // One buffer serves all pages, which relies on the writer asking for one picture's data at a
    // time.
    auto buffer = std::make_shared<Bytes>();
    // The index must mean the same picture here, in the encoder and in the progress object, so no
    // picture may be skipped or moved.
    for (size_t i = 0; i < pictures.size(); ++i)
        add_picture_page(pdf, pictures[i], encoder, buffer, progress, i);
}

}  // namespace engine

}  // namespace epub2pdf

// Compares the engine's quick JPEG check with a full libjpeg-turbo decode on
// damaged copies of sample JPEGs (bytes changed, inserted, removed, files cut):
//   jpeg_check_agreement WORK_FOLDER SAMPLE.jpg... [-n CASES_PER_SAMPLE]
// Prints how many damaged files each side accepts and every disagreement.
#include "engine/epub2pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and oracle_exit casts
// that pointer to the whole struct to reach jump.
struct OracleError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// libjpeg expects error_exit not to return, and its default ends the process. Jumping back to
// full_decode turns a fatal error into an ordinary refusal, so the run goes on to the next case.
extern "C" void oracle_exit(j_common_ptr c) { std::longjmp(reinterpret_cast<OracleError *>(c->err)->jump, 1); }
// Drops warnings as well as trace messages, so damage that libjpeg can patch over and decode past
// still counts as accepted; only fatal errors refuse a file.
extern "C" void oracle_quiet(j_common_ptr, int) {}

bool full_decode(const QByteArray &jpeg)
{
    jpeg_decompress_struct cinfo;
    OracleError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = oracle_exit;
    err.mgr.emit_message = oracle_quiet;
    jpeg_create_decompress(&cinfo);
    // Returns 0 when first called and 1 when oracle_exit jumps here from a libjpeg call below.
    // Destroying cinfo also frees the pools, so nothing else needs releasing on this path.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_RGB &&
        cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_CMYK &&
        cinfo.jpeg_color_space != JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return false;  // the engine takes only these colour spaces
    }
    jpeg_start_decompress(&cinfo);
    // One row from the image pool, which cinfo owns: 800 pixels of 3 components take 2400 bytes. A
    // buffer held by a C++ object would not be released reliably across the longjmp.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    // Each row overwrites the last, since only reaching the end without a fatal error matters.
    // jpeg_read_scanlines advances output_scanline, which ends the loop.
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Works on its own copy, so each case starts from the undamaged sample. One of five kinds of
// damage is drawn with equal chance.
QByteArray damage(QByteArray b, QRandomGenerator &g)
{
    // Damage mostly where the decoder decides: the first few kilobytes.
    const int span = std::min<int>(b.size(), g.bounded(2) ? 4096 : b.size());
    switch (g.bounded(5)) {
    case 0:
        // Changes 1 to 4 bytes. A drawn value may equal the old one, so a copy can come out
        // unchanged.
        for (int k = 1 + g.bounded(4); k > 0; --k)
            b[g.bounded(span)] = char(g.bounded(256));
        break;
    case 1:
        b.insert(g.bounded(span), QByteArray(1 + g.bounded(8), char(g.bounded(256))));
        break;
    case 2:
        b.remove(g.bounded(span), 1 + g.bounded(8));
        break;
    case 3:
        // Keeps between 0 and size - 1 bytes, so at least the last byte is lost.
        b.truncate(g.bounded(b.size()));
        break;
    default: {
        // A marker byte somewhere.
        const int at = g.bounded(span - 1);
        b[at] = char(0xFF);
        // The second byte falls in 0xC0 to 0xFF: a draw of 0x19 gives 0xD9, the end-of-image
        // marker. Drawing the position below span - 1 leaves room for this byte.
        b[at + 1] = char(0xC0 + g.bounded(0x40));
    }
    }
    return b;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int cases = 2000;
    const int n = int(args.indexOf(QStringLiteral("-n")));
    if (n >= 0 && n + 1 < args.size()) {
        cases = args[n + 1].toInt();
        // Takes out the option with its value, so it may stand anywhere and the rest is the folder
        // followed by the samples.
        args.remove(n, 2);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: jpeg_check_agreement WORK_FOLDER SAMPLE.jpg... [-n CASES]\n");
        return 2;
    }
    const QDir work(args.takeFirst());
    // The fixed seed makes a run repeatable with the same samples, order and case count; one
    // generator serves all samples, so changing any of these shifts the later cases.
    QRandomGenerator gen(12345);
    int total = 0, both = 0, neither = 0, disagree = 0;
    for (const QString &sample : args) {
        QFile f(sample);
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray original = f.readAll();
        for (int i = 0; i < cases; ++i) {
            const QByteArray bytes = damage(original, gen);
            const QString pic = work.filePath(QStringLiteral("case.jpg"));
            const QString out = work.filePath(QStringLiteral("case.pdf"));
            QFile p(pic);
            if (!p.open(QIODevice::WriteOnly | QIODevice::Truncate) || p.write(bytes) != bytes.size())
                return 2;
            p.close();
            bool engine = true;
            QString text;
            try {
                epub2pdf::images2pdf({pic}, out);
            } catch (const std::exception &e) {
                // An exception is how the engine refuses a picture; its text is kept for the
                // report.
                engine = false;
                text = QString::fromUtf8(e.what());
            }
            const bool oracle = full_decode(bytes);
            ++total;
            if (engine == oracle) {
                (engine ? both : neither)++;
            } else {
                ++disagree;
                const QString keep = work.filePath(QStringLiteral("disagree-%1.jpg").arg(disagree));
                // QFile::copy does not overwrite, so a file kept by an earlier run has to go
                // first.
                QFile::remove(keep);
                QFile::copy(pic, keep);
                std::printf("disagree: %s engine %s, full decode %s (%s)\n", qPrintable(keep),
                            engine ? "accepts" : "refuses", oracle ? "accepts" : "refuses", qPrintable(text));
            }
        }
    }
    std::printf("%d damaged files: both accept %d, both refuse %d, disagree %d\n", total, both, neither, disagree);
    return disagree ? 1 : 0;
}

// Draws Vellumark's built-in images with QPainter.
//
//   imagegen OUTDIR FRAMEDIR
//   imagegen --icon SIZE OUT.png
//
// The second form draws the product icon alone, at any size (the macOS icon
// file's 512 and 1024 pixel images, tools/make_icns.sh). The first one
// writes product.ico (16..256 px, 32-bit BMP entries with alpha), add.png,
// about.png, cover.png, ok.png, failed.png, trash.png and author.png into
// OUTDIR, and the twelve frames of the loading spinner as
// FRAMEDIR/loading_NN.png (tools/make_images.sh joins them into loading.gif).
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

namespace {

// The drawings share this palette. kBlue fills the hills on the product icon, the disc of the add
// image and the head of the spinner, so changing it recolours all three.
const QColor kBlue(0x42, 0x83, 0xDE);
const QColor kBlueDark(0x2F, 0x6F, 0xCB);
const QColor kBlueLight(0x5B, 0x97, 0xE8);
const QColor kSlate(0x5E, 0x6E, 0x82);
const QColor kGreen(0x2E, 0xAD, 0x4B);
const QColor kRed(0xE0, 0x46, 0x4A);
const QColor kGrey(0x8A, 0x94, 0xA0);

// QImage leaves the pixels of a new image uninitialised, so the fill is what makes the ground
// transparent. Without it, whatever a drawing does not cover would hold leftover memory.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Render hints belong to one painter, so every drawing calls this on its own painter before the
// first shape.
void smooth(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Round caps reach half the pen width past each end of a line. The plus of the 150 pixel add image
// has arms of 36 pixels and a pen of 16.5, so it extends 44.25 pixels from the centre.
QPen round_pen(const QColor &c, qreal width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Product icon: a blue tile with a white page that carries a small picture.
QImage product_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    // Every length is a fraction of s, so the icon keeps its proportions at any size: the margin
    // is 0.64 pixels at 16 and 10.24 at 256.
    const qreal m = s * 0.04;
    const QRectF tile(m, m, s - 2 * m, s - 2 * m);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, kBlueLight);
    g.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);

    // Page with a folded top-right corner.
    const qreal pl = s * 0.26, pt = s * 0.17, pr = s * 0.74, pb = s * 0.83, fold = s * 0.15;
    // The outline cuts the top-right corner off along a diagonal, and the triangle drawn next
    // fills the inner side of that cut as the flap. With s = 100 the cut runs from (59, 17) to
    // (74, 32), and the flap's third point is (59, 32).
    QPainterPath page;
    page.moveTo(pl, pt);
    page.lineTo(pr - fold, pt);
    page.lineTo(pr, pt + fold);
    page.lineTo(pr, pb);
    page.lineTo(pl, pb);
    page.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(pr - fold, pt);
    corner.lineTo(pr - fold, pt + fold);
    corner.lineTo(pr, pt + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xC8, 0xDA, 0xF4));
    p.drawPath(corner);

    // Picture on the page: a sun and two hills.
    p.setBrush(QColor(0xF2, 0xB1, 0x34));
    p.drawEllipse(QPointF(s * 0.40, s * 0.42), s * 0.06, s * 0.06);
    QPainterPath hills;
    // The base line stays inside the page. With s = 100 it runs from (30, 75) to (70, 75), with
    // peaks at (44, 53) and (60, 56) and the dip between them at (53, 63).
    hills.moveTo(pl + s * 0.04, pb - s * 0.08);
    hills.lineTo(s * 0.44, s * 0.53);
    hills.lineTo(s * 0.53, s * 0.63);
    hills.lineTo(s * 0.60, s * 0.56);
    hills.lineTo(pr - s * 0.04, pb - s * 0.08);
    hills.closeSubpath();
    p.setBrush(kBlue);
    p.drawPath(hills);
    return img;
}

// Add: a blue disc with a white plus.
QImage add_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    const qreal m = s * 0.03;
    p.drawEllipse(QRectF(m, m, s - 2 * m, s - 2 * m));
    p.setPen(round_pen(Qt::white, s * 0.11));
    const qreal c = s / 2.0, a = s * 0.24;
    p.drawLine(QPointF(c - a, c), QPointF(c + a, c));
    p.drawLine(QPointF(c, c - a), QPointF(c, c + a));
    return img;
}

// About: a slate disc with a white "i".
QImage about_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    const qreal m = s * 0.03;
    p.drawEllipse(QRectF(m, m, s - 2 * m, s - 2 * m));
    p.setBrush(Qt::white);
    const qreal c = s / 2.0;
    // The dot ends at 0.365 of the height and the stem starts at 0.42, which leaves the gap
    // between them.
    p.drawEllipse(QPointF(c, s * 0.29), s * 0.075, s * 0.075);
    p.drawRoundedRect(QRectF(c - s * 0.065, s * 0.42, s * 0.13, s * 0.36), s * 0.05, s * 0.05);
    return img;
}

// Cover placeholder: a light card with a closed book in its middle.
QImage cover_image(int w, int h)
{
    QImage img = blank(w, h);
    QPainter p(&img);
    smooth(p);
    // A pen is centred on the outline, so its 4 pixels need the rectangle's inset of 2 to stay
    // within the image.
    p.setPen(QPen(QColor(0xC9, 0xD1, 0xDB), 4));
    p.setBrush(QColor(0xEC, 0xF0, 0xF4));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 10, 10);

    const QRectF book(w * 0.26, h * 0.25, w * 0.48, h * 0.50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA3, 0xAF, 0xBE));
    p.drawRoundedRect(book, 8, 8);
    // Spine.
    p.setBrush(QColor(0x86, 0x94, 0xA6));
    p.drawRoundedRect(QRectF(book.left(), book.top(), book.width() * 0.2, book.height()), 8, 8);
    // Squares off the spine's right side, so that only the corners on the book's outer edge stay
    // round. The spine is 0.2 of the book wide and this covers its right half: 9.6 pixels for a
    // 200 pixel cover, more than the corner radius of 8.
    p.drawRect(QRectF(book.left() + book.width() * 0.1, book.top(), book.width() * 0.1, book.height()));
    // Label on the front.
    p.setBrush(QColor(0xEC, 0xF0, 0xF4));
    p.drawRoundedRect(QRectF(book.left() + book.width() * 0.32, book.top() + book.height() * 0.2,
                             book.width() * 0.56, book.height() * 0.18),
                      4, 4);
    return img;
}

// Converted: a green disc with a white check mark.
QImage ok_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    const qreal m = s * 0.03;
    p.drawEllipse(QRectF(m, m, s - 2 * m, s - 2 * m));
    p.setPen(round_pen(Qt::white, s * 0.12));
    // drawPath also fills an open path, as if its ends were joined; with no brush only the stroke
    // is drawn.
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(s * 0.28, s * 0.52);
    check.lineTo(s * 0.44, s * 0.68);
    check.lineTo(s * 0.73, s * 0.35);
    p.drawPath(check);
    return img;
}

// Failed: a red disc with a white cross.
QImage failed_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    const qreal m = s * 0.03;
    p.drawEllipse(QRectF(m, m, s - 2 * m, s - 2 * m));
    p.setPen(round_pen(Qt::white, s * 0.12));
    const qreal a = s * 0.32, b = s * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return img;
}

// Remove: a grey bin with a lid and three slots.
QImage trash_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // Handle and lid.
    p.drawRoundedRect(QRectF(s * 0.38, s * 0.08, s * 0.24, s * 0.12), s * 0.04, s * 0.04);
    // The lid starts at 0.17, above the handle's lower edge at 0.20, so the two merge into one
    // shape. It ends at 0.28, which leaves a clear strip above the body at 0.33.
    p.drawRoundedRect(QRectF(s * 0.14, s * 0.17, s * 0.72, s * 0.11), s * 0.04, s * 0.04);
    // Body, slightly narrower at the bottom.
    QPainterPath body;
    body.moveTo(s * 0.21, s * 0.33);
    body.lineTo(s * 0.79, s * 0.33);
    body.lineTo(s * 0.73, s * 0.90);
    body.quadTo(s * 0.72, s * 0.94, s * 0.67, s * 0.94);
    body.lineTo(s * 0.33, s * 0.94);
    body.quadTo(s * 0.28, s * 0.94, s * 0.27, s * 0.90);
    body.closeSubpath();
    p.drawPath(body);
    // Slots cut out of the body.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the pen's colour has no effect; the stroke erases what it covers. The body
    // must therefore be drawn first, and anything added after this point would erase too unless
    // the mode is set back.
    p.setPen(round_pen(Qt::black, s * 0.06));
    for (qreal x : {0.38, 0.50, 0.62})
        p.drawLine(QPointF(s * x, s * 0.45), QPointF(s * x, s * 0.82));
    return img;
}

// Author: a grey head and shoulders.
QImage author_icon(int s)
{
    QImage img = blank(s, s);
    QPainter p(&img);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawEllipse(QPointF(s * 0.5, s * 0.3), s * 0.2, s * 0.2);
    QPainterPath body;
    body.moveTo(s * 0.12, s * 0.96);
    // The control points pull the curve up without lying on it: its top is at about 0.65 of the
    // height, below the head, which ends at 0.5.
    body.cubicTo(s * 0.12, s * 0.55, s * 0.88, s * 0.55, s * 0.88, s * 0.96);
    body.closeSubpath();
    p.drawPath(body);
    return img;
}

// One frame of the spinner: twelve spokes, the head at spoke `frame`,
// fading behind it. Fully opaque spokes on a transparent ground, so that
// GIF's one-bit transparency keeps clean edges.
QImage spinner_frame(int frame, int w, int h)
{
    QImage img = blank(w, h);
    QPainter p(&img);
    smooth(p);
    const QPointF c(w / 2.0, h / 2.0);
    const qreal r = qMin(w, h) / 2.0;
    const QColor head = kBlue;
    const QColor tail(0xD6, 0xE4, 0xF5);
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. In frame 0, spoke 11 has age 1 and
        // spoke 1 has age 11, the palest.
        const int age = (frame - i + 12) % 12;  // 0 = head
        const qreal t = age / 11.0;
        const QColor col = QColor::fromRgbF(head.redF() + (tail.redF() - head.redF()) * t,
                                            head.greenF() + (tail.greenF() - head.greenF()) * t,
                                            head.blueF() + (tail.blueF() - head.blueF()) * t);
        // Subtracting 90 degrees puts spoke 0 at the top. As y grows downwards, higher spokes
        // follow clockwise, so the head turns clockwise from frame to frame.
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        const QPointF dir(qCos(angle), qSin(angle));
        // For r = 100 the pen is 20 wide, and neighbouring spokes are about 21.7 apart at their
        // inner ends. A wider pen or a smaller inner radius would make them touch.
        p.setPen(round_pen(col, r * 0.2));
        p.drawLine(c + dir * (r * 0.42), c + dir * (r * 0.82));
    }
    return img;
}

// Reports a failure itself, so callers only have to pass the result on.
bool save_png(const QImage &img, const QString &path)
{
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Writes a Windows icon file whose entries are 32-bit BMP images with alpha
// and an AND mask.
bool save_ico(const QList<QImage> &images, const QString &path)
{
    // The images are encoded in memory first, because the directory at the start of the file needs
    // the length of each.
    QList<QByteArray> blobs;
    for (const QImage &src : images) {
        // The drawings are premultiplied, but the entries hold plain colour beside alpha. This
        // format also makes each scan line an array of QRgb, which the casts below depend on.
        const QImage img = src.convertToFormat(QImage::Format_ARGB32);
        // The width serves as the height too, so the images must be square.
        const int s = img.width();
        // The mask has one bit per pixel, with rows padded to four bytes: 4 bytes for 16 pixels, 8
        // for 48.
        const int mask_stride = ((s + 31) / 32) * 4;
        QByteArray blob;
        QDataStream out(&blob, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        // The bitmap header gives twice the height because it counts the colour rows and the mask
        // rows together. For s = 16 the data size is 1024 + 64 = 1088 bytes, and the whole blob
        // 1128.
        out << quint32(40) << qint32(s) << qint32(2 * s) << quint16(1) << quint16(32) << quint32(0)
            << quint32(s * s * 4 + mask_stride * s) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
        // Bitmap rows are stored from the bottom up, each pixel as blue, green, red, alpha.
        for (int y = s - 1; y >= 0; --y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < s; ++x)
                out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                    << quint8(qAlpha(line[x]));
        }
        // A mask bit is set only where a pixel is fully transparent. The leftmost pixel is the
        // highest bit: x = 10 sets 0x20 in byte 1.
        for (int y = s - 1; y >= 0; --y) {
            QByteArray row(mask_stride, '\0');
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < s; ++x)
                if (qAlpha(line[x]) == 0)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            // The << operator would put a length before the bytes, so they are written raw.
            out.writeRawData(row.constData(), row.size());
        }
        blobs << blob;
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    // The first image follows the 6-byte header and one 16-byte entry per image. With seven images
    // that is 118; after a first blob of 1128 bytes, the second starts at 1246.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int s = images[i].width();
        // The size fields are single bytes, in which 0 stands for 256.
        out << quint8(s >= 256 ? 0 : s) << quint8(s >= 256 ? 0 : s) << quint8(0) << quint8(0) << quint16(1)
            << quint16(32) << quint32(blobs[i].size()) << quint32(offset);
        offset += blobs[i].size();
    }
    for (const QByteArray &b : blobs)
        out.writeRawData(b.constData(), b.size());
    return out.status() == QDataStream::Ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--icon") {
        const int size = QByteArray(argv[2]).toInt();
        // toInt gives 0 for text that is not a number, so this test rejects that as well.
        if (size <= 0 || size > 4096) {
            std::fprintf(stderr, "not a size: %s\n", argv[2]);
            return 2;
        }
        return save_png(product_icon(size), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagegen OUTDIR FRAMEDIR\n"
                             "       imagegen --icon SIZE OUT.png\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QDir frames(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    QDir().mkpath(frames.path());

    QList<QImage> icons;
    // Each size is drawn afresh rather than scaled from a larger one.
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        icons << product_icon(s);
    bool ok = save_ico(icons, out.filePath(QStringLiteral("product.ico")));
    // The save stands to the left of && so that it runs even after an earlier failure. One bad
    // file does not stop the rest, but the exit code still becomes 1.
    ok = save_png(add_icon(150), out.filePath(QStringLiteral("add.png"))) && ok;
    ok = save_png(about_icon(200), out.filePath(QStringLiteral("about.png"))) && ok;
    ok = save_png(cover_image(200, 250), out.filePath(QStringLiteral("cover.png"))) && ok;
    ok = save_png(ok_icon(200), out.filePath(QStringLiteral("ok.png"))) && ok;
    ok = save_png(failed_icon(128), out.filePath(QStringLiteral("failed.png"))) && ok;
    ok = save_png(trash_icon(200), out.filePath(QStringLiteral("trash.png"))) && ok;
    ok = save_png(author_icon(64), out.filePath(QStringLiteral("author.png"))) && ok;
    // Frame numbers are padded to two digits, loading_00 to loading_11, so that sorting by name
    // keeps them in order.
    for (int i = 0; i < 12; ++i)
        ok = save_png(spinner_frame(i, 200, 204),
                      frames.filePath(QStringLiteral("loading_%1.png").arg(i, 2, 10, QLatin1Char('0'))))
             && ok;
    return ok ? 0 : 1;
}

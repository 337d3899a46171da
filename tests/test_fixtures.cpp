// The tests' own file makers against real readers: a fixture made wrongly
// would have the engine's tests check the wrong thing.
#include "epubbuilder.h"

#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QRgba64>
#include <QtTest>

namespace {

// Seeded, so a row gets the same bytes on each run and a failing pixel can be reproduced.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, 0);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

// A sample of `bits` bits as a 16-bit value, as a decoder widens it.
quint16 widen(quint32 v, int bits)
{
    // The divisor is the largest sample, so full scale gives 65535. It divides 65535 exactly at 1,
    // 2, 4, 8 and 16 bits: 2 of 2 bits becomes 2 * 65535 / 3 = 43690. The largest product, 65535 *
    // 65535, still fits 32 bits.
    return quint16(v * 65535u / ((1u << bits) - 1u));
}

}  // namespace

class TestFixtures : public QObject {
    Q_OBJECT
private slots:
    void pngMatchesDecoder_data();
    void pngMatchesDecoder();
};

void TestFixtures::pngMatchesDecoder_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("interlaced");
    // The depths that PNG allows for each colour type; with and without Adam7 they make 30 rows.
    const struct {
        int type;
        const char *name;
        QList<int> depths;
    } kinds[] = {{0, "grey", {1, 2, 4, 8, 16}},
                 {2, "RGB", {8, 16}},
                 {3, "palette", {1, 2, 4, 8}},
                 {4, "grey and alpha", {8, 16}},
                 {6, "RGBA", {8, 16}}};
    for (const auto &kind : kinds) {
        for (int depth : kind.depths) {
            for (bool interlaced : {false, true}) {
                QTest::addRow("%s, %d bits%s", kind.name, depth, interlaced ? ", Adam7" : "")
                    << kind.type << depth << interlaced;
            }
        }
    }
}

// Every pixel that QImage decodes from the hand-made PNG is the sample the
// file was made from. The picture is odd in size and tall enough that every
// Adam7 pass has rows of all five filter types.
void TestFixtures::pngMatchesDecoder()
{
    QFETCH(int, colorType);
    QFETCH(int, depth);
    QFETCH(bool, interlaced);
    const int w = 37, h = 43;
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // Rows start on a whole byte: 37 grey samples of 1 bit take (37 + 7) / 8 = 5 bytes, the last 3
    // bits being padding.
    const int rowbytes = (w * channels * depth + 7) / 8;
    // The seed leaves out interlacing, so both rows of a type and depth hold the same picture.
    const QByteArray samples = randomBytes(rowbytes * h, quint32(colorType * 100 + depth));
    // The palette is full, 1 << depth entries of three bytes, so no random index can point past
    // its end.
    const QByteArray palette = colorType == 3 ? randomBytes(3 * (1 << depth), 7) : QByteArray();

    QImage decoded;
    QVERIFY(decoded.loadFromData(pngBytes(w, h, colorType, depth, samples, interlaced, palette), "PNG"));
    QCOMPARE(decoded.size(), QSize(w, h));
    // 16 bits a channel keep the deepest samples whole, and colours not multiplied by alpha stay
    // comparable. The cast to QRgba64 below needs this format.
    decoded.convertTo(QImage::Format_RGBA64);

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto sample = [&](int c) { return packedSample(samples, w, channels, depth, x, y, c); };
            // Types without an alpha channel must decode as opaque.
            quint16 r, g, b, a = 65535;
            if (colorType == 3) {
                const int i = int(sample(0));
                // Palette entries have 8 bits a channel at any index depth. Without uchar, a byte
                // above 127 could turn negative where char is signed.
                r = widen(uchar(palette[3 * i]), 8);
                g = widen(uchar(palette[3 * i + 1]), 8);
                b = widen(uchar(palette[3 * i + 2]), 8);
            } else if (colorType == 0 || colorType == 4) {
                r = g = b = widen(sample(0), depth);
                if (colorType == 4)
                    a = widen(sample(1), depth);
            } else {
                r = widen(sample(0), depth);
                g = widen(sample(1), depth);
                b = widen(sample(2), depth);
                if (colorType == 6)
                    a = widen(sample(3), depth);
            }
            const QRgba64 got = reinterpret_cast<const QRgba64 *>(decoded.constScanLine(y))[x];
            if (got.red() != r || got.green() != g || got.blue() != b || got.alpha() != a) {
                // QFAIL returns, so a row reports its first wrong pixel and stops.
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): decoded %3 %4 %5 %6, made from %7 %8 %9 %10")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got.red())
                                     .arg(got.green())
                                     .arg(got.blue())
                                     .arg(got.alpha())
                                     .arg(r)
                                     .arg(g)
                                     .arg(b)
                                     .arg(a)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestFixtures)
#include "test_fixtures.moc"

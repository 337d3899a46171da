// Built-in images: present in the resources, at the sizes the layout was made
// for, readable by Qt's image classes.
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QtTest>

// Loads the built-in pictures through QImageReader and compares format, dimensions and
// transparency with fixed expectations. The PNG test is driven by a table of paths and sizes,
// while the icon and the animation are walked image by image because one file holds several. Each
// loop or table row stops at its first mismatch.
class TestUiImages : public QObject {
    Q_OBJECT
private slots:
    void pngs_data();
    void pngs();
    void productIcon();
    void loadingAnimation();
};

void TestUiImages::pngs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // A replaced picture with other dimensions needs its row changed here too.
    QTest::newRow("add") << ":/images/add.png" << QSize(150, 150);
    QTest::newRow("about") << ":/images/about.png" << QSize(200, 200);
    QTest::newRow("cover") << ":/images/cover.png" << QSize(200, 250);
    QTest::newRow("ok") << ":/images/ok.png" << QSize(200, 200);
    QTest::newRow("failed") << ":/images/failed.png" << QSize(128, 128);
    QTest::newRow("trash") << ":/images/trash.png" << QSize(200, 200);
    QTest::newRow("author") << ":/images/author.png" << QSize(64, 64);
}

void TestUiImages::pngs()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage img = reader.read();
    // read() reports failure as a null image, and the reader then holds the reason, which is
    // printed with the failure.
    QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(img.size(), size);
    QVERIFY(img.hasAlphaChannel());
    // Transparent corners: the icons are shapes, not filled squares.
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
}

void TestUiImages::productIcon()
{
    QImageReader reader(QStringLiteral(":/images/product.ico"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 7);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // An icon file holds separate images, so each is selected by index before it is read.
        QVERIFY(reader.jumpToImage(i));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.width(), img.height());
        QVERIFY(img.hasAlphaChannel());
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        // The corner must be fully transparent and the centre fully opaque, which rules out both a
        // filled square and an empty image.
        QCOMPARE(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
        sizes << img.width();
    }
    // Sorting makes the comparison independent of the order in which the file stores its sizes.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    QVERIFY(!QIcon(QStringLiteral(":/images/product.ico")).isNull());
}

void TestUiImages::loadingAnimation()
{
    QImageReader reader(QStringLiteral(":/images/loading.gif"));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QCOMPARE(reader.imageCount(), 12);
    QCOMPARE(reader.size(), QSize(200, 204));
    QCOMPARE(reader.loopCount(), -1);  // repeats without end

    // Every frame is there and they differ: the spinner turns.
    QList<QImage> frames;
    // Each read() moves on to the next frame, and canRead() turns false after the last one, so the
    // loop collects the frames that can really be decoded. The count is then compared separately
    // from the number the file reports.
    while (reader.canRead())
        frames << reader.read();
    QCOMPARE(frames.size(), 12);
    // Frames 0 and 6 lie half a turn apart in a cycle of 12, so a still picture repeated 12 times
    // would fail here.
    QVERIFY(frames.at(0) != frames.at(6));
    QVERIFY(QMovie(QStringLiteral(":/images/loading.gif")).isValid());
}

QTEST_MAIN(TestUiImages)
#include "test_ui_images.moc"

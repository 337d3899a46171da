// Progress of a run in the window: the converting row's ring and tooltip,
// which book of the run is converting, and a real run's reports reaching
// them.
#include "common/product.h"
#include "common/settings.h"
#include "delegate.h"
#include "epubbuilder.h"
#include "portable.h"
#include "uiConvert.h"
#include "model_work.h"
#include "row_layout.h"
#include "thread_work.h"
#include "uiMain.h"
#include "window_parts.h"
#include "stack_main.h"
#include "view_work.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

enum class Area { Status, Title, Cover };

// A picture book of `pages` distinct JPEG pages.
void picture_book(const QString &path, const QString &title, int pages)
{
    EpubBuilder b;
    b.addContainer();
    QStringList hrefs;
    for (int i = 0; i < pages; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        b.add(QStringLiteral("OEBPS/") + name, imageBytes(testImage(30, 40, i + 1), "JPG"));
        hrefs << name;
    }
    b.add(QStringLiteral("OEBPS/content.opf"), makeOpf(hrefs, title));
    QVERIFY(b.write(path));
}

bool is_ring_blue(const QColor &c) { return c.blue() > c.red() + 60 && c.blue() > 150; }
bool is_track_grey(const QColor &c) { return qAbs(c.red() - c.blue()) < 12 && c.red() > 190 && c.red() < 245; }

// What a run's worker reported, with what the window showed when each
// report had been taken in.
struct Seen {
    int done;
    int total;
    QString title;
    bool inHand;
    QString status;
};

}  // namespace

class TestUiProgress : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<UIMain> win_;
    UIConvert *c_ = nullptr;
    ViewWork *view_ = nullptr;

    ItemDataPtr add(const QString &title)
    {
        auto item = std::make_shared<ItemData>();
        item->filepath = QStringLiteral("/books/%1.epub").arg(c_->records().size());
        item->title = title;
        c_->model()->appendItem(item);
        return item;
    }

    // A converting row: its book in hand or waiting, `done` of `total`
    // pages written.
    ItemDataPtr addConverting(const QString &title, bool inHand, int done, int total)
    {
        ItemDataPtr item = add(title);
        item->converting = true;
        item->inHand = inHand;
        item->pagesDone = done;
        item->pagesTotal = total;
        return item;
    }

    QRect rowRect(int row) const { return view_->visualRect(c_->model()->index(row, 0)); }

    QPoint pointIn(int row, Area area) const
    {
        const QRect r = rowRect(row);
        switch (area) {
        case Area::Status:
            return row_layout::statusRect(r).center();
        case Area::Title:
            return QPoint(r.x() + 115, r.y() + 50);
        case Area::Cover:
            return QPoint(r.x() + 40, r.y() + 50);
        }
        return QPoint();
    }

    void show()
    {
        c_->set_current_page();
        win_->show();
        QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
    }

    void hideTip()
    {
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // The tooltip shown when the pointer rests at `pos` of the viewport.
    QString restingTip(const QPoint &pos)
    {
        QHelpEvent rest(QEvent::ToolTip, pos, view_->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view_->viewport(), &rest);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
    }

    void init()
    {
        win_ = std::make_unique<UIMain>();
        c_ = win_->uiConvert;
        view_ = parts::viewWork(win_.get());
    }

    void cleanup()
    {
        hideTip();
        win_.reset();
    }

    // Wherever the pointer rests on a converting row, its tip tells how far
    // the book has got: the page being written, counted from 1.
    void rowTip_data()
    {
        QTest::addColumn<bool>("inHand");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QString>("tip");
        QTest::newRow("waiting its turn") << false << 0 << 0 << int(Area::Status) << false
                                          << "Waiting to be converted";
        QTest::newRow("being read") << true << 0 << 0 << int(Area::Status) << false << "Converting: reading the book";
        QTest::newRow("first page") << true << 0 << 200 << int(Area::Status) << false << "Converting: page 1 of 200";
        QTest::newRow("36 written, on the title") << true << 36 << 200 << int(Area::Title) << false
                                                  << "Converting: page 37 of 200";
        QTest::newRow("on the cover") << true << 36 << 200 << int(Area::Cover) << false
                                      << "Converting: page 37 of 200";
        QTest::newRow("all written") << true << 200 << 200 << int(Area::Status) << false
                                     << "Converting: page 200 of 200";
        QTest::newRow("Japanese") << true << 36 << 200 << int(Area::Status) << true
                                  << QString::fromUtf8("変換中：200 ページ中 37 ページ目");
        QTest::newRow("Japanese, waiting") << false << 0 << 0 << int(Area::Title) << true
                                           << QString::fromUtf8("変換待ち");
    }

    void rowTip()
    {
        QFETCH(bool, inHand);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(int, area);
        QFETCH(bool, japanese);
        QFETCH(QString, tip);

        QTranslator ja;
        if (japanese) {
            QVERIFY(ja.load(QStringLiteral(VM_BINARY_DIR "/translator/language_ja.qm")));
            QCoreApplication::installTranslator(&ja);
        }
        add(QStringLiteral("first"));
        addConverting(QStringLiteral("Moon"), inHand, done, total);
        show();
        hideTip();
        QCOMPARE(restingTip(pointIn(1, Area(area))), tip);
        if (japanese)
            QCoreApplication::removeTranslator(&ja);
    }

    // The book in hand shows a ring filled clockwise from the top by the
    // share of its pages written, over a light track.
    void ringShowsShare_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("filled");  // quarters from the top, clockwise: 1 filled, 0 track
        QTest::newRow("nothing written") << 0 << 8 << "0000";
        QTest::newRow("a quarter") << 2 << 8 << "1000";
        QTest::newRow("half") << 4 << 8 << "1100";
        QTest::newRow("three quarters") << 150 << 200 << "1110";
        QTest::newRow("all") << 8 << 8 << "1111";
    }

    void ringShowsShare()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, filled);
        addConverting(QStringLiteral("Moon"), true, done, total);
        show();
        const QImage shot = view_->viewport()->grab().toImage();
        const QRect status = row_layout::statusRect(rowRect(0));
        const QPointF centre = QRectF(status).center();
        // The middle of each quarter, on the ring.
        const double pi = std::acos(-1.0);
        for (int q = 0; q < 4; ++q) {
            const double angle = (45 + 90 * q) * pi / 180;  // from the top, clockwise
            const QPoint at(int(std::lround(centre.x() + 7.5 * std::sin(angle))),
                            int(std::lround(centre.y() - 7.5 * std::cos(angle))));
            const QColor c = shot.pixelColor(at);
            const bool blue = is_ring_blue(c);
            QVERIFY2(blue == (filled.at(q) == QLatin1Char('1')) && (blue || is_track_grey(c)),
                     qPrintable(QStringLiteral("quarter %1: %2").arg(q).arg(c.name())));
        }
        // The percentage stands left of the ring, after the title's place.
        const QRect text = row_layout::progressTextRect(rowRect(0));
        QVERIFY(text.left() >= row_layout::titleRect(rowRect(0)).right());
        QVERIFY(text.right() < status.left());
        int ink = 0;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                ink += qGray(shot.pixel(x, y)) < 160;
        QVERIFY2(ink > 10, qPrintable(QString::number(ink)));
    }

    // A book waiting its turn, or being read before its pages are known,
    // shows no percentage.
    void noPercentBeforePagesKnown_data()
    {
        QTest::addColumn<bool>("inHand");
        QTest::newRow("waiting") << false;
        QTest::newRow("being read") << true;
    }

    void noPercentBeforePagesKnown()
    {
        QFETCH(bool, inHand);
        addConverting(QStringLiteral("Moon"), inHand, 0, 0);
        show();
        const QImage shot = view_->viewport()->grab().toImage();
        const QRect text = row_layout::progressTextRect(rowRect(0));
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                QVERIFY(qGray(shot.pixel(x, y)) > 200);
    }

    // A real run: each book is announced when the worker takes it, its
    // pages are reported up to the last, the window says which book of how
    // many converts, and all of it is gone when the run ends.
    void runReportsReachTheRow()
    {
        const QString moon = QDir(home_.path()).filePath(QStringLiteral("moon.epub"));
        const QString sun = QDir(home_.path()).filePath(QStringLiteral("sun.epub"));
        picture_book(moon, QStringLiteral("Moon"), 5);
        picture_book(sun, QStringLiteral("Sun"), 3);
        const QString out = QDir(home_.path()).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        conf->set(QStringLiteral("outputpath"), out);
        c_->addFiles({moon, sun});
        QCOMPARE(c_->records().size(), 2);
        QCOMPARE(parts::labRunStatus(win_.get())->text(), QString());

        QList<Seen> seen;
        c_->convert();
        QCOMPARE(c_->workers().size(), 1);
        // Connected after the controller: each report is seen once the
        // window has taken it in.
        connect(c_->workers().first(), &ThreadWork::signalProgress, this,
                [&seen, this](ItemDataPtr item, int done, int total) {
                    seen.append({done, total, item->title, item->inHand, parts::labRunStatus(win_.get())->text()});
                });
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);

        auto check_book = [&seen](const QString &title, int pages, const QString &status) {
            QList<Seen> mine;
            for (const Seen &s : seen)
                if (s.title == title)
                    mine.append(s);
            QVERIFY2(mine.size() >= 3, qPrintable(title));
            QCOMPARE(mine.first().done, 0);
            QCOMPARE(mine.first().total, 0);
            QCOMPARE(mine.at(1).done, 0);
            QCOMPARE(mine.at(1).total, pages);
            QCOMPARE(mine.last().done, pages);
            QCOMPARE(mine.last().total, pages);
            for (const Seen &s : mine) {
                QVERIFY(s.inHand);
                QCOMPARE(s.status, status);
            }
        };
        check_book(QStringLiteral("Moon"), 5, QStringLiteral("Converting book 1 of 2"));
        check_book(QStringLiteral("Sun"), 3, QStringLiteral("Converting book 2 of 2"));
        // Moon's reports all come before Sun's.
        QCOMPARE(seen.first().title, QStringLiteral("Moon"));
        QCOMPARE(seen.last().title, QStringLiteral("Sun"));

        QCOMPARE(parts::labRunStatus(win_.get())->text(), QString());
        for (const ItemDataPtr &item : std::as_const(c_->records())) {
            QCOMPARE(item->status, ItemData::STATUS_OK);
            QVERIFY(!item->inHand);
            QCOMPARE(item->pagesTotal, 0);
        }
        // A report still on its way after its book has ended changes
        // nothing.
        c_->slotProgress(c_->records().first(), 2, 5);
        QVERIFY(!c_->records().first()->inHand);
        QCOMPARE(parts::labRunStatus(win_.get())->text(), QString());
    }

    // A tip on screen over the converting row follows its progress.
    void shownTipFollowsProgress()
    {
        add(QStringLiteral("first"));
        ItemDataPtr item = addConverting(QStringLiteral("Moon"), true, 0, 10);
        show();
        hideTip();
        const QPoint pos = pointIn(1, Area::Title);
        QCursor::setPos(view_->viewport()->mapToGlobal(pos));
        if (QCursor::pos() != view_->viewport()->mapToGlobal(pos))
            QSKIP("this platform does not move the pointer");
        QCOMPARE(restingTip(pos), QStringLiteral("Converting: page 1 of 10"));
        c_->slotProgress(item, 5, 10);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Converting: page 6 of 10"));
        // Another row's progress leaves it alone.
        ItemDataPtr first = c_->records().first();
        first->converting = true;
        c_->slotProgress(first, 1, 4);
        QCOMPARE(QToolTip::text(), QStringLiteral("Converting: page 6 of 10"));
        // The book ends: its progress tip does not stay behind.
        c_->slotWork(item, ItemData::STATUS_OK, QStringLiteral("/out/Moon.pdf"), QString());
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

int main(int argc, char *argv[])
{
    // No notification service: a run that ends sends its notice nowhere.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellumark-test-bus");
    QApplication app(argc, argv);
    TestUiProgress test;
    QTemporaryDir tmp;
    set_temp_area(tmp.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_ui_progress.moc"

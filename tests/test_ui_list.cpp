// Book list: records, model, the row painter's drawing and hit areas, the
// controller's current record, and the loading animation's repaints.
#include "common/product.h"
#include "delegate.h"
#include "dialogs.h"
#include "uiConvert.h"
#include "model_work.h"
#include "row_layout.h"
#include "thread_work.h"
#include "uiMain.h"
#include "window_parts.h"
#include "marktranslator.h"
#include "stack_main.h"
#include "view_work.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Places in a row that the tests point at. The data tables carry them as int columns, and the
// tests cast back with Area(area) before asking pointIn() for a position.
enum class Area { Status, Remove, Title, Cover };

// Counts the paint events of the widget it is installed on. It lives on a test's stack, and Qt
// drops an event filter by itself when the filter object is destroyed, so the viewport, which
// outlives it, needs no removal call.
struct Counter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event travel on to the widget. True would swallow the paint, and the view
        // would stay undrawn while being counted.
        return false;
    }
};

// Pixels in `rect` of `img` that `pred` accepts.
template <typename Pred>
int count_pixels(const QImage &img, const QRect &rect, Pred pred)
{
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside, so the bounds are inclusive: a 21 x
    // 21 rectangle visits 441 pixels. View coordinates serve as image pixels here, which holds for
    // grabs at a device pixel ratio of 1.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (pred(img.pixelColor(x, y)))
                ++n;
    return n;
}


// The colour tests compare channels with each other, not with a fixed colour, so the shaded edge
// pixels of an icon still count while white and grey, whose channels are equal, do not.
bool is_green(const QColor &c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; }
bool is_red(const QColor &c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }
// Looser than the two above, as green is not looked at. The selected row's background passes too
// (0xFD = 253 is more than 0xD2 + 40 = 250), so count blue pixels only in rows that are not
// selected.
bool is_blue(const QColor &c) { return c.blue() > c.red() + 40; }
// Goes by brightness alone, so a coloured pixel that is dark enough counts as ink as well. The
// bottom line's 0xEE (238) and the white background stay above the limit.
bool is_grey_ink(const QColor &c) { return qGray(c.rgb()) < 200; }
bool is_dark(const QColor &c) { return qGray(c.rgb()) < 110; }

}  // namespace

// Qt Test runs init() and cleanup() around each test and each row of its data, so every case gets
// its own window and an empty list. Only the temporary folder, the product set-up and the replaced
// warning dialog last for the whole run.
class TestUiList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemDefaults();
    void statusIcon_data();
    void statusIcon();
    void modelAnnouncesRows();
    void rowsSpanViewport();
    void convertingProperty();

    void hover_data();
    void hover();
    void releaseSignals_data();
    void releaseSignals();
    void pressSelects_data();
    void pressSelects();
    void tooltipsTranslated();
    void tipsStayWhilePointerRests_data();
    void tipsStayWhilePointerRests();
    void duringRun();
    void convertingRowIsInert();
    void iconsKeepDistanceFromRightEdge_data();
    void iconsKeepDistanceFromRightEdge();

    void paintedIcons();
    void selectedRowAndBottomLine();
    void selectedRowWhenWindowInactive();
    void longTitleElided();
    void painterNeedsOnlyTheModel_data();
    void painterNeedsOnlyTheModel();

    void idleWindowDoesNotRepaint();
    void convertingRowsAnimate();

    void screenshot();

private:
    // The status and the converting flag are set on the record directly, so a test can put a row
    // in a mid-run state without starting a conversion.
    ItemDataPtr add(const QString &title, const QString &author = QString(), int status = ItemData::STATUS_NORMAL,
                    bool converting = false);
    QRect rowRect(int row) const;
    QPoint pointIn(int row, Area area) const;
    void show();
    void hideTip();
    void painterOnly();

    // Deletes its folder when the test object goes. It is declared before win_, so the window is
    // destroyed first.
    QTemporaryDir home_;
    std::unique_ptr<UIMain> win_;
    // Borrowed from win_, like view_: both are set anew by init() and point to nothing usable once
    // cleanup() has reset the window.
    UIConvert *c_ = nullptr;
    ViewWork *view_ = nullptr;
};

void TestUiList::initTestCase()
{
    QVERIFY(home_.isValid());
    // Runs once, before the first init() builds a window. Both paths lead into the temporary
    // folder, so it must be valid by then.
    create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
    // A click on a converted book's icon may find nothing to show its
    // folder; the warning must not wait for an answer here.
    dialogs::warning = [](QWidget *, const QString &) {};
}

void TestUiList::init()
{
    win_ = std::make_unique<UIMain>();
    c_ = win_->uiConvert;
    view_ = parts::viewWork(win_.get());
}

void TestUiList::cleanup()
{
    // QToolTip is shared by the whole application. A tip left showing would outlive this window
    // and upset the next test's checks that no tip is visible.
    hideTip();
    win_.reset();
}

// Goes through appendItem(), so the view hears of the new row. The returned pointer is the very
// record the list holds: a test that changes it later changes the list's data, but no model signal
// tells the view.
ItemDataPtr TestUiList::add(const QString &title, const QString &author, int status, bool converting)
{
    auto item = std::make_shared<ItemData>();
    // Numbered by the list's length before the append: the first book is /books/0.epub, the second
    // /books/1.epub. The tooltip test counts on this when it expects 1.epub for its second row.
    item->filepath = QStringLiteral("/books/%1.epub").arg(c_->records().size());
    item->title = title;
    item->author = author;
    item->status = status;
    item->converting = converting;
    c_->model()->appendItem(item);
    return item;
}

QRect TestUiList::rowRect(int row) const
{
    // In viewport coordinates, which are also those of the mouse events sent to the viewport and
    // of the images grabbed from it.
    return view_->visualRect(c_->model()->index(row, 0));
}

// A point well inside an area of a row, from the row's edges.
QPoint TestUiList::pointIn(int row, Area area) const
{
    // The icons are measured from the right edge, the title and cover from the left. With a row
    // 1000 pixels wide, row 1 gives (881, 164) for the status icon and (922, 164) for the remove
    // icon. The offsets are written out here, so a moved hit area makes the tests fail instead of
    // moving them along.
    const QRect r = rowRect(row);
    switch (area) {
    case Area::Status:
        return QPoint(r.x() + r.width() - 129 + 10, r.y() + 44 + 10);
    case Area::Remove:
        return QPoint(r.x() + r.width() - 88 + 10, r.y() + 44 + 10);
    case Area::Title:
        return QPoint(r.x() + 150, r.y() + 50);
    case Area::Cover:
        return QPoint(r.x() + 40, r.y() + 50);
    }
    // Reached only by a value outside the enum, which a wrong cast from a data column could give;
    // the result is then the viewport's corner, (0, 0).
    return QPoint();
}

void TestUiList::show()
{
    // Tests add their records first and call this afterwards; positions, mouse events and grabs
    // are taken only once the window is exposed. A failed QVERIFY returns from this helper alone:
    // the test is marked as failed, yet its caller runs on.
    c_->set_current_page();
    win_->show();
    QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
}

// The painter's signals alone, without the controller acting on them (a
// click on the remove icon would take the row away).
void TestUiList::painterOnly()
{
    // Takes away just these two connections. A QSignalSpy has its own connection and still records
    // the signals, and the next init() brings a new window with its connections in place.
    QObject::disconnect(c_->painter(), &DelegateWork::signalStatus, c_, &UIConvert::slotStatus);
    QObject::disconnect(c_->painter(), &DelegateWork::signalTrash, c_, &UIConvert::slotTrash);
}

void TestUiList::hideTip()
{
    // hideText() does not hide the tip at once but after a short delay, so the helper polls until
    // it has gone. Without the wait, a following check could still see the old tip.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestUiList::itemDefaults()
{
    // A new record is not all empty: its cover already names the placeholder picture, so a row can
    // be painted before any cover is known.
    const ItemData item;
    QCOMPARE(item.filepath, QString());
    QCOMPARE(item.title, QString());
    QCOMPARE(item.author, QString());
    QCOMPARE(item.cover, QStringLiteral(":/images/cover.png"));
    QCOMPARE(item.status, ItemData::STATUS_NORMAL);
    QCOMPARE(item.dstpath, QString());
    QVERIFY(!item.converting);
}

void TestUiList::statusIcon_data()
{
    QTest::addColumn<int>("status");
    // The bare number is checked beside the enum's name, so reordering or renumbering the statuses
    // fails here.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("icon");
    QTest::newRow("normal") << int(ItemData::STATUS_NORMAL) << 0 << QString();
    QTest::newRow("ok") << int(ItemData::STATUS_OK) << 1 << ":/images/ok.png";
    QTest::newRow("failed") << int(ItemData::STATUS_FAILED) << 2 << ":/images/failed.png";
}

void TestUiList::statusIcon()
{
    QFETCH(int, status);
    QFETCH(int, value);
    QFETCH(QString, icon);
    QCOMPARE(status, value);
    ItemData item;
    item.status = status;
    QCOMPARE(item.status_icon(), icon);
}

void TestUiList::modelAnnouncesRows()
{
    // Qt's checker fails the test when a change is announced after the list
    // has changed, or the counts do not match.
    QAbstractItemModelTester tester(c_->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The signals' arguments are parent, first row, last row. Appending the second book is
    // therefore expected to report 1 and 1.
    QSignalSpy inserted(c_->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(c_->model(), &QAbstractItemModel::rowsRemoved);
    add(QStringLiteral("a"));
    auto b = add(QStringLiteral("b"));
    add(QStringLiteral("c"));
    QCOMPARE(c_->model()->rowCount(), 3);
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 1);

    QVERIFY(c_->model()->removeRows(0, 1));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(c_->model()->rowCount(), 2);
    // Removing row 0 of a, b, c leaves b in front. Shared pointers compare by address, so an equal
    // but separate record would fail.
    QCOMPARE(c_->records().first(), b);  // the same record, not a copy
    QCOMPARE(c_->model()->data(c_->model()->index(0, 0), Qt::SizeHintRole).toSize(), QSize(50, 110));
    // The record's texts and cover are served under the model's own roles, so Qt's standard text
    // and icon roles stay empty.
    QVERIFY(!c_->model()->data(c_->model()->index(0, 0), Qt::DisplayRole).isValid());
    QVERIFY(!c_->model()->data(c_->model()->index(0, 0), Qt::DecorationRole).isValid());

    // Two records go in between b and c, making four. Each must be a real record with the
    // defaults, not a null pointer, since the next check reads its cover.
    QVERIFY(c_->model()->insertRows(1, 2));
    QCOMPARE(c_->records().size(), 4);
    QCOMPARE(c_->records().at(1)->cover, QStringLiteral(":/images/cover.png"));
    // With four records the last row is 3, so rows 3 and 4 reach one past the end. The whole call
    // is refused; row 3 is not removed on its own.
    QVERIFY(!c_->model()->removeRows(3, 2));  // beyond the list: refused
    QVERIFY(c_->model()->removeRows(0, int(c_->records().size())));
    QVERIFY(c_->records().isEmpty());
    // One signal from the first removal and one from clearing the list: the refused call announced
    // nothing.
    QCOMPARE(removed.size(), 2);
}

void TestUiList::rowsSpanViewport()
{
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("Book %1").arg(i));
    show();
    for (int width : {1000, 1400}) {
        win_->resize(width, 700);
        // The rows are laid out again only after the resize has been handled, so the width is
        // polled. The tops, 0, 110 and 220, are relative to the viewport and hold while the list
        // is not scrolled.
        QTRY_COMPARE(rowRect(0).width(), view_->viewport()->width());
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(rowRect(row).height(), 110);
            QCOMPARE(rowRect(row).top(), row * 110);
            QCOMPARE(rowRect(row).width(), view_->viewport()->width());
        }
    }
}

void TestUiList::convertingProperty()
{
    QVERIFY(!c_->converting());
    auto a = add(QStringLiteral("a"));
    auto b = add(QStringLiteral("b"));
    QVERIFY(!c_->converting());
    // The flags are set straight on the records, with no signal, so converting() has to look at
    // the records when asked. One flagged book is enough: after a is cleared, b still keeps it
    // true.
    a->converting = true;
    b->converting = true;
    QVERIFY(c_->converting());
    QVERIFY(c_->property("converting").toBool());
    a->converting = false;
    QVERIFY(c_->converting());
    b->converting = false;
    QVERIFY(!c_->converting());
}

void TestUiList::hover_data()
{
    // An empty tip means that none may show. A tip with a line break also supplies input: hover()
    // stores the part after the break as the record's error.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("area");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<int>("cursor");
    const int hand = Qt::PointingHandCursor, arrow = Qt::ArrowCursor;
    QTest::newRow("remove") << int(ItemData::STATUS_NORMAL) << int(Area::Remove) << "Remove the book" << hand;
    QTest::newRow("status ok") << int(ItemData::STATUS_OK) << int(Area::Status) << "Click to explore converted book"
                               << hand;
    QTest::newRow("status failed") << int(ItemData::STATUS_FAILED) << int(Area::Status) << "Convert failed" << hand;
    QTest::newRow("status failed, with its reason")
        << int(ItemData::STATUS_FAILED) << int(Area::Status) << "Convert failed\nCannot open x.epub: no such file"
        << hand;
    QTest::newRow("status of unconverted book") << int(ItemData::STATUS_NORMAL) << int(Area::Status) << QString()
                                                << arrow;
    QTest::newRow("title") << int(ItemData::STATUS_OK) << int(Area::Title) << QString() << arrow;
    QTest::newRow("cover") << int(ItemData::STATUS_FAILED) << int(Area::Cover) << QString() << arrow;
}

void TestUiList::hover()
{
    QFETCH(int, status);
    QFETCH(int, area);
    QFETCH(QString, tip);
    QFETCH(int, cursor);

    add(QStringLiteral("first"));
    auto second = add(QStringLiteral("second"), QString(), status);
    // section(…, 1) keeps everything after the first line break, here "Cannot open x.epub: no such
    // file". The other rows leave the error empty, and the failed one then expects "Convert
    // failed" alone.
    if (tip.contains(QLatin1Char('\n')))
        second->error = tip.section(QLatin1Char('\n'), 1);
    show();
    hideTip();
    // Start from the other cursor, so the move has something to change.
    view_->setCursor(cursor == Qt::ArrowCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // Qt drops a move to where the mouse already is: come from elsewhere.
    QTest::mouseMove(view_->viewport(), QPoint(1, 1));
    // Created after the move to the corner, so it records only what the move onto the area causes.
    QSignalSpy cursors(c_->painter(), &DelegateWork::signalCursor);
    QTest::mouseMove(view_->viewport(), pointIn(1, Area(area)));
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(cursors.last().at(0).value<Qt::CursorShape>(), Qt::CursorShape(cursor));
    // The signal alone would not change what the user sees; this checks that the shape has also
    // reached the view, which began with the other one.
    QCOMPARE(int(view_->cursor().shape()), cursor);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
}

void TestUiList::releaseSignals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("area");
    // The row number the signal must carry, or -1 when it must not be sent.
    QTest::addColumn<int>("statusRow");
    QTest::addColumn<int>("trashRow");
    // The painter reports a release on the status place even when no icon is drawn there. For the
    // same place hover() expects the plain arrow, and pressSelects() expects the press to select
    // the row.
    QTest::newRow("status of unconverted book") << int(ItemData::STATUS_NORMAL) << int(Area::Status) << 1 << -1;
    QTest::newRow("status ok") << int(ItemData::STATUS_OK) << int(Area::Status) << 1 << -1;
    QTest::newRow("status failed") << int(ItemData::STATUS_FAILED) << int(Area::Status) << 1 << -1;
    QTest::newRow("remove") << int(ItemData::STATUS_OK) << int(Area::Remove) << -1 << 1;
    QTest::newRow("title") << int(ItemData::STATUS_OK) << int(Area::Title) << -1 << -1;
}

void TestUiList::releaseSignals()
{
    QFETCH(int, status);
    QFETCH(int, area);
    QFETCH(int, statusRow);
    QFETCH(int, trashRow);

    // Three rows with the same status, so that the clicks on rows 1 and 2 would show up a row
    // number that is wrong or stuck at the first row.
    add(QStringLiteral("first"), QString(), status);
    add(QStringLiteral("second"), QString(), status);
    add(QStringLiteral("third"), QString(), status);
    show();
    // Needed for the second click: if the controller acted on the first one, the remove case would
    // lose row 1 and row 2 would no longer be where the click goes.
    painterOnly();

    QSignalSpy statusSpy(c_->painter(), &DelegateWork::signalStatus);
    QSignalSpy trashSpy(c_->painter(), &DelegateWork::signalTrash);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(1, Area(area)));
    QCOMPARE(statusSpy.size(), statusRow < 0 ? 0 : 1);
    QCOMPARE(trashSpy.size(), trashRow < 0 ? 0 : 1);
    if (statusRow >= 0)
        QCOMPARE(statusSpy.first().at(0).toInt(), statusRow);
    if (trashRow >= 0)
        QCOMPARE(trashSpy.first().at(0).toInt(), trashRow);

    // A right button's release counts too.
    statusSpy.clear();
    trashSpy.clear();
    QTest::mouseClick(view_->viewport(), Qt::RightButton, {}, pointIn(2, Area(area)));
    // The sum covers both icons, since each case can raise only its own signal; the title is the
    // one area here that raises none.
    QCOMPARE(statusSpy.size() + trashSpy.size(), area == int(Area::Title) ? 0 : 1);
}

void TestUiList::pressSelects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("area");
    // A press on a drawn icon works that icon and leaves the selection alone. Everywhere else in
    // the row it selects the book, including the status place while it is empty.
    QTest::addColumn<bool>("selects");
    QTest::newRow("remove icon") << int(ItemData::STATUS_NORMAL) << int(Area::Remove) << false;
    QTest::newRow("status icon ok") << int(ItemData::STATUS_OK) << int(Area::Status) << false;
    QTest::newRow("status icon failed") << int(ItemData::STATUS_FAILED) << int(Area::Status) << false;
    QTest::newRow("empty status place") << int(ItemData::STATUS_NORMAL) << int(Area::Status) << true;
    QTest::newRow("title") << int(ItemData::STATUS_OK) << int(Area::Title) << true;
    QTest::newRow("cover") << int(ItemData::STATUS_OK) << int(Area::Cover) << true;
}

void TestUiList::pressSelects()
{
    QFETCH(int, status);
    QFETCH(int, area);
    QFETCH(bool, selects);

    add(QStringLiteral("first"), QString(), status);
    auto second = add(QStringLiteral("second"), QString(), status);
    show();
    // Showing the window must not select a row by itself, or the cases that expect no selection
    // would prove nothing.
    QVERIFY(!c_->current_item());

    // The controller stays connected, so the click has its full effect: the remove icon takes the
    // row away, and the converted book's icon may reach the warning that initTestCase() has
    // silenced.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(1, Area(area)));
    const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
    if (selects) {
        QCOMPARE(c_->current_item(), second);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 1);
    } else {
        QVERIFY(!c_->current_item());
        QVERIFY(selected.isEmpty());
    }
}

void TestUiList::tooltipsTranslated()
{
    add(QStringLiteral("book"), QString(), ItemData::STATUS_FAILED);
    show();
    hideTip();
    MarkTranslator translator;
    // Installed after the window is built and shown, so the tips pass only if their texts are
    // translated at the moment they are shown. The marks around the expected texts come from this
    // translator.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QTest::mouseMove(view_->viewport(), pointIn(0, Area::Remove));
    const QString removeTip = QToolTip::text();
    QTest::mouseMove(view_->viewport(), pointIn(0, Area::Status));
    const QString statusTip = QToolTip::text();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(removeTip, QStringLiteral("<Remove the book>"));
    QCOMPARE(statusTip, QStringLiteral("<Convert failed>"));
}

// The view's tooltip event, sent when the pointer rests, keeps an icon's
// tip up (it used to hide it) and gives the title its tip.
void TestUiList::tipsStayWhilePointerRests_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("area");
    QTest::addColumn<QString>("tip");  // as QToolTip holds it; empty: none
    QTest::addColumn<bool>("atOnce");  // shown by the move already
    QTest::newRow("remove") << int(ItemData::STATUS_NORMAL) << "Moon" << int(Area::Remove) << "Remove the book"
                            << true;
    QTest::newRow("status ok") << int(ItemData::STATUS_OK) << "Moon" << int(Area::Status)
                               << "Click to explore converted book" << true;
    QTest::newRow("status failed") << int(ItemData::STATUS_FAILED) << "Moon" << int(Area::Status)
                                   << "Convert failed\nbroken archive" << true;
    // The book's file as the system writes it (backslashes on Windows).
    const QString file = QDir::toNativeSeparators(QStringLiteral("/books/1.epub"));
    QTest::newRow("title") << int(ItemData::STATUS_OK) << "Moon" << int(Area::Title) << "Moon\n" + file << false;
    // QToolTip takes text that looks like markup as rich text. Such a title must be escaped, with
    // its line break turned into a br tag, or "<b>Moon</b>" would show as a bold word without its
    // tags. The plain title above goes in unchanged.
    QTest::newRow("title that looks like markup")
        << int(ItemData::STATUS_OK) << "<b>Moon</b> & Sun" << int(Area::Title)
        << "<p style=\"white-space:pre\">&lt;b&gt;Moon&lt;/b&gt; &amp; Sun<br>" + file + "</p>" << false;
    QTest::newRow("cover") << int(ItemData::STATUS_OK) << "Moon" << int(Area::Cover) << QString() << false;
}

void TestUiList::tipsStayWhilePointerRests()
{
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(int, area);
    QFETCH(QString, tip);
    QFETCH(bool, atOnce);

    add(QStringLiteral("first"));
    auto second = add(title, QString(), status);
    // Set for every status, so the cases also show that the reason appears in the failed icon's
    // tip only.
    second->error = QStringLiteral("broken archive");
    show();
    hideTip();
    painterOnly();

    // On the title's text, which begins 110 pixels from the row's left edge.
    const QPoint pos = area == int(Area::Title) ? rowRect(1).topLeft() + QPoint(115, 50) : pointIn(1, Area(area));
    QTest::mouseMove(view_->viewport(), QPoint(1, 1));
    QTest::mouseMove(view_->viewport(), pos);
    // An icon's tip comes with the move itself, while the title's waits for the tooltip event sent
    // below.
    QCOMPARE(QToolTip::isVisible(), atOnce);
    // Sent by hand in place of waiting for Qt's own delay. It carries the position twice, in the
    // viewport's and in screen coordinates, and both must name the same point.
    QHelpEvent rest(QEvent::ToolTip, pos, view_->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view_->viewport(), &rest);
    // A tip that is hidden goes after 300 ms.
    QTest::qWait(500);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
}

void TestUiList::duringRun()
{
    add(QStringLiteral("done"), QString(), ItemData::STATUS_OK);
    // The flag on this waiting record is the whole "run": no thread is started, and the finished
    // row 0 must react to it although its own flag is off.
    add(QStringLiteral("waiting"), QString(), ItemData::STATUS_NORMAL, true);
    show();
    hideTip();

    // The finished row's remove place is dead while the run goes on.
    QSignalSpy trashSpy(c_->painter(), &DelegateWork::signalTrash);
    QSignalSpy cursors(c_->painter(), &DelegateWork::signalCursor);
    // For a book with no run going on, the same place gives the hand and a tip, as in hover().
    QTest::mouseMove(view_->viewport(), pointIn(0, Area::Remove));
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(cursors.last().at(0).value<Qt::CursorShape>(), Qt::ArrowCursor);
    QVERIFY(!QToolTip::isVisible());
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(0, Area::Remove));
    QCOMPARE(trashSpy.size(), 0);

    // Its status icon still answers.
    QSignalSpy statusSpy(c_->painter(), &DelegateWork::signalStatus);
    // The spy still holds the arrow from the earlier move, so the check that counts is the one on
    // its last entry.
    QTest::mouseMove(view_->viewport(), pointIn(0, Area::Status));
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(cursors.last().at(0).value<Qt::CursorShape>(), Qt::PointingHandCursor);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Click to explore converted book"));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(0, Area::Status));
    QCOMPARE(statusSpy.size(), 1);
    QCOMPARE(statusSpy.first().at(0).toInt(), 0);
}

void TestUiList::convertingRowIsInert()
{
    add(QStringLiteral("first"));
    // A failed status would normally bring an icon with a hand, a tip and a signal. The converting
    // flag has to switch all of that off for this row, unlike the finished row in duringRun().
    add(QStringLiteral("converting"), QString(), ItemData::STATUS_FAILED, true);
    show();
    hideTip();

    QSignalSpy statusSpy(c_->painter(), &DelegateWork::signalStatus);
    QSignalSpy cursors(c_->painter(), &DelegateWork::signalCursor);
    QTest::mouseMove(view_->viewport(), pointIn(1, Area::Status));
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(cursors.last().at(0).value<Qt::CursorShape>(), Qt::ArrowCursor);
    QVERIFY(!QToolTip::isVisible());
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(1, Area::Status));
    QCOMPARE(statusSpy.size(), 0);
}

void TestUiList::iconsKeepDistanceFromRightEdge_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("910") << 910;
    QTest::newRow("1000") << 1000;
    QTest::newRow("1600") << 1600;
}

void TestUiList::iconsKeepDistanceFromRightEdge()
{
    QFETCH(int, width);
    add(QStringLiteral("book"), QString(), ItemData::STATUS_OK);
    show();
    win_->resize(width, 700);
    QTRY_COMPARE(win_->width(), width);
    QTRY_COMPARE(rowRect(0).width(), view_->viewport()->width());
    const int w = view_->viewport()->width();
    // The clicks below use w with no row offset, so row 0 must start at the viewport's left edge
    // and be as wide as the window.
    QCOMPARE(w, width);  // no scroll bar with one row
    // Otherwise the first click on the remove icon would take away the only row, and the later
    // clicks would hit nothing.
    painterOnly();

    auto *delegate = c_->painter();
    QSignalSpy statusSpy(delegate, &DelegateWork::signalStatus);
    QSignalSpy trashSpy(delegate, &DelegateWork::signalTrash);
    // Edges count: the corners of both 21 x 21 squares are inside.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 129, 44));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 129 + 20, 44 + 20));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 88, 44));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 88 + 20, 44 + 20));
    QCOMPARE(statusSpy.size(), 2);
    QCOMPARE(trashSpy.size(), 2);
    // Just outside.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 130, 50));
    // With w = 1000 the status square covers x 871 to 891 and the remove square 912 to 932, both y
    // 44 to 64. The clicks outside go to x 870, 892 and 933, and to (920, 43), one pixel above.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 129 + 21, 50));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 88 + 21, 50));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(w - 80, 43));
    // The same totals as before: none of the four clicks outside was taken for an icon.
    QCOMPARE(statusSpy.size(), 2);
    QCOMPARE(trashSpy.size(), 2);

    // The icons are painted where they answer.
    const QImage img = view_->viewport()->grab().toImage();
    QVERIFY(count_pixels(img, QRect(w - 129, 44, 21, 21), is_green) > 100);
    QVERIFY(count_pixels(img, QRect(w - 88, 44, 21, 21), is_grey_ink) > 100);
}

void TestUiList::paintedIcons()
{
    add(QStringLiteral("plain"));
    add(QStringLiteral("done"), QString(), ItemData::STATUS_OK);
    add(QStringLiteral("failed"), QString(), ItemData::STATUS_FAILED);
    // A cover file that cannot be read leaves its place empty.
    add(QStringLiteral("lost cover"))->cover = home_.filePath(QStringLiteral("no-such-cover.jpg"));
    show();

    // The places of a row of height 110, from its left and right edges.
    QImage img = view_->viewport()->grab().toImage();
    auto statusSquare = [&](int row) {
        const QRect r = rowRect(row);
        // right() is the last pixel inside, so right() + 1 is the row's full width when it starts
        // at 0: 999 + 1 - 129 = 871 for a row 1000 pixels wide.
        return QRect(r.right() + 1 - 129, r.y() + 44, 21, 21);
    };
    auto removeSquare = [&](int row) {
        const QRect r = rowRect(row);
        return QRect(r.right() + 1 - 88, r.y() + 44, 21, 21);
    };
    auto coverPlace = [&](int row) { return QRect(rowRect(row).x() + 25, rowRect(row).y() + 25, 50, 60); };
    auto not_white = [](const QColor &c) { return c != Qt::white; };
    QCOMPARE(count_pixels(img, statusSquare(0), is_grey_ink), 0);  // nothing for an unconverted book
    QVERIFY(count_pixels(img, statusSquare(1), is_green) > 150);
    QVERIFY(count_pixels(img, statusSquare(2), is_red) > 150);
    for (int row = 0; row < 4; ++row)
        QVERIFY(count_pixels(img, removeSquare(row), is_grey_ink) > 100);
    for (int row = 0; row < 3; ++row) {
        // The placeholder cover fills its 50 x 60 place, and no more.
        QVERIFY(count_pixels(img, coverPlace(row), not_white) > 2500);
        QCOMPARE(count_pixels(img, coverPlace(row).adjusted(-2, 0, -52, 0), not_white), 0);
        QCOMPARE(count_pixels(img, coverPlace(row).adjusted(52, 0, 2, 0), not_white), 0);
    }
    // White all over: an unreadable cover is not replaced by the placeholder, which would leave
    // more than 2500 coloured pixels here.
    QCOMPARE(count_pixels(img, coverPlace(3), not_white), 0);

    // During a run: animation in the unfinished row, no remove icons.
    c_->records().at(0)->converting = true;
    view_->viewport()->repaint();
    img = view_->viewport()->grab().toImage();
    QVERIFY(count_pixels(img, statusSquare(0), is_blue) > 40);
    QVERIFY(count_pixels(img, statusSquare(1), is_green) > 150);
    // One converting book hides the remove icon in every row, the finished and failed ones
    // included.
    for (int row = 0; row < 4; ++row)
        QCOMPARE(count_pixels(img, removeSquare(row), is_grey_ink), 0);
}

void TestUiList::selectedRowAndBottomLine()
{
    add(QStringLiteral("first"));
    add(QStringLiteral("second"));
    show();
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(1, Area::Title));
    const QImage img = view_->viewport()->grab().toImage();
    const QRect first = rowRect(0), second = rowRect(1);
    // The sample at (5, 5) lies clear of the cover, which starts at (25, 25), so it shows the bare
    // background.
    QCOMPARE(img.pixelColor(first.x() + 5, first.y() + 5), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(img.pixelColor(second.x() + 5, second.y() + 5), QColor(0xd2, 0xe6, 0xfd));
    // bottom() is the last pixel row inside the item, y = 109 for row 0, where the unselected row
    // has its grey line.
    QCOMPARE(img.pixelColor(first.x() + 5, first.bottom()), QColor(0xEE, 0xEE, 0xEE));
}

void TestUiList::selectedRowWhenWindowInactive()
{
    add(QStringLiteral("first"));
    show();
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(0, Area::Title));

    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    // Activation is up to the window system and takes time, so it is polled. Item views may draw a
    // selection in another colour when their window is inactive; here it has to keep the same
    // blue.
    QTRY_VERIFY(!win_->isActiveWindow());
    const QImage img = view_->viewport()->grab().toImage();
    QCOMPARE(img.pixelColor(rowRect(0).x() + 5, rowRect(0).y() + 5), QColor(0xd2, 0xe6, 0xfd));
}

void TestUiList::longTitleElided()
{
    add(QString(400, QLatin1Char('W')), QString(100, QLatin1Char('M')));
    show();

    // Columns of the dark pixels in the band of rows top .. top + height - 1.
    auto darkRows = [&](int top, int height, int left, int right) {
        const QImage img = view_->viewport()->grab().toImage();
        // A set, so that a pixel row with many dark pixels counts once: the result is how many
        // pixel rows hold ink between left and right, not how many pixels do.
        QSet<int> rows;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x <= right; ++x)
                if (is_dark(img.pixelColor(x, y)))
                    rows.insert(y);
        return rows.size();
    };
    // Gives the rightmost dark x in the band, or -1 if there is none. It scans the full width, and
    // the title's band also crosses the remove icon, so that icon has to stay lighter than
    // is_dark()'s limit or its edge would be taken for the title's end.
    auto rightEnd = [&](int top, int height) {
        const QImage img = view_->viewport()->grab().toImage();
        int right = -1;
        for (int y = top; y < top + height; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (is_dark(img.pixelColor(x, y)))
                    right = qMax(right, x);
        return right;
    };

    int lastEnd = 0;
    for (int width : {1000, 1300}) {
        win_->resize(width, 700);
        QTRY_COMPARE(view_->viewport()->width(), width);
        const int w = view_->viewport()->width();
        const int titleEnd = rightEnd(42, 25);
        // Elided into w - 310 pixels from x = 110, with the ellipsis at the end.
        QVERIFY2(titleEnd < w - 200, qPrintable(QString::number(titleEnd)));
        // The 40 pixels of slack allow for whole letters being dropped. At w = 1000 the text may
        // run from 110 to 800, and an end from 761 to 799 passes.
        QVERIFY2(titleEnd > w - 200 - 40, qPrintable(QString::number(titleEnd)));
        // The window grows by 300 pixels, and 250 leaves room for the same letter-wise steps. In
        // the first round lastEnd is 0, so the check has its real effect in the second.
        QVERIFY(titleEnd > lastEnd + 250);
        lastEnd = titleEnd;
        // The title ends in the ellipsis's dots, a few rows high, where a
        // letter W takes the height of a capital.
        const int dots = darkRows(42, 25, titleEnd - 2, titleEnd);
        // The first 16 columns of the title hold part of a W, which gives the height of a capital
        // for comparison.
        const int letter = darkRows(42, 25, 110, 125);
        QVERIFY2(dots > 0 && dots * 2 < letter, qPrintable(QStringLiteral("%1 %2").arg(dots).arg(letter)));
        // The author stays within 115 pixels from x = 130.
        const int authorEnd = rightEnd(71, 25);
        // Accepts an end from 206 to 244. The limit is the same for both window widths, so the
        // author's place does not grow with the window as the title's does.
        QVERIFY2(authorEnd < 130 + 115 && authorEnd > 130 + 115 - 40, qPrintable(QString::number(authorEnd)));
    }
}

void TestUiList::painterNeedsOnlyTheModel_data()
{
    QTest::addColumn<bool>("converting");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("removable");
    QTest::newRow("converted, removable") << false << 0 << 0 << true;
    QTest::newRow("converted, during a run") << false << 0 << 0 << false;
    // Five of ten is half a ring. The other cases pass no progress and must show none of the
    // ring's blue.
    QTest::newRow("in hand, half written") << true << 5 << 10 << false;
}

// A model of any kind that serves the roles is painted as the list's own:
// the painter reads nothing but index.data(role).
void TestUiList::painterNeedsOnlyTheModel()
{
    QFETCH(bool, converting);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(bool, removable);

    QStandardItemModel model;
    // appendRow() hands the item to the model, which deletes it. The view, by contrast, takes over
    // neither the model nor the delegate, so both are locals that live as long as the view is
    // used.
    auto *row = new QStandardItem;
    row->setData(QStringLiteral("Moon"), ModelWork::TitleRole);
    row->setData(QStringLiteral("Jane Doe"), ModelWork::AuthorRole);
    row->setData(QStringLiteral(":/images/cover.png"), ModelWork::CoverRole);
    // The status is OK in every case, converting or not, so it is the converting data alone that
    // must put the ring in place of the green icon.
    row->setData(int(ItemData::STATUS_OK), ModelWork::StatusRole);
    row->setData(QStringLiteral(":/images/ok.png"), ModelWork::StatusIconRole);
    row->setData(converting, ModelWork::ConvertingRole);
    row->setData(QVariant::fromValue(RowProgress{converting, done, total}), ModelWork::ProgressRole);
    row->setData(removable, ModelWork::RemovableRole);
    row->setData(QSize(50, 110), Qt::SizeHintRole);
    model.appendRow(row);

    QListView view;
    // A plain white ground, so that the counted pixels come from the painter and not from a
    // style's frame or row colours.
    view.setStyleSheet(QStringLiteral("QListView{background:#FFFFFF;border:0;}QListView::item{background:#FFFFFF;}"));
    DelegateWork painter;
    view.setModel(&model);
    view.setItemDelegate(&painter);
    view.resize(800, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QRect rect = view.visualRect(model.index(0, 0));
    const QImage img = view.viewport()->grab().toImage();
    const QRect status = row_layout::statusRect(rect);
    const QRect remove = row_layout::removeRect(rect);
    const QRect title = row_layout::titleRect(rect);
    QVERIFY(count_pixels(img, title, is_dark) > 20);
    QVERIFY(count_pixels(img, row_layout::coverRect(rect), is_grey_ink) > 100);
    // The ring's written part, in its own blue.
    const auto ring = [](const QColor &c) {
        // Within 30 steps of each channel, which keeps the smoothed edges near the full colour and
        // leaves out the green of the finished icon.
        return std::abs(c.red() - 0x42) < 30 && std::abs(c.green() - 0x83) < 30 && std::abs(c.blue() - 0xDE) < 30;
    };
    if (converting) {
        QVERIFY(count_pixels(img, status, ring) > 20);
    } else {
        QCOMPARE(count_pixels(img, status, ring), 0);
        QVERIFY(count_pixels(img, status, is_green) > 150);
    }
    // Checks both ways in one line: ink must be there when the row is removable and missing when
    // it is not.
    QCOMPARE(count_pixels(img, remove, is_grey_ink) > 100, removable);
}

void TestUiList::idleWindowDoesNotRepaint()
{
    add(QStringLiteral("done"), QString(), ItemData::STATUS_OK);
    show();
    QMovie *movie = c_->busyAnimation();
    QTRY_COMPARE(movie->state(), QMovie::Paused);

    // Every repaint asked for is painted by the time the posted events are
    // delivered: an asked repaint shows, a frame of the animation while
    // nothing converts asks none.
    Counter counter;
    // First a repaint is asked for on purpose. Seeing it counted proves that the filter works and
    // that sendPostedEvents() is enough, without which a count of zero further down would mean
    // nothing.
    view_->viewport()->installEventFilter(&counter);
    view_->viewport()->update();
    QCoreApplication::sendPostedEvents();
    QVERIFY(counter.paints > 0);

    counter.paints = 0;
    const QSize size = view_->size();
    QSignalSpy frames(movie, &QMovie::frameChanged);
    // Steps the paused animation by hand and sends frameChanged at once, so the test need not wait
    // for a timer. The frame must neither repaint nor resize the view, nor set the animation
    // going.
    QVERIFY(movie->jumpToNextFrame());
    QCOMPARE(frames.size(), 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(counter.paints, 0);
    QCOMPARE(view_->size(), size);
    QCOMPARE(movie->state(), QMovie::Paused);
}

void TestUiList::convertingRowsAnimate()
{
    auto item = add(QStringLiteral("converting"));
    show();
    QMovie *movie = c_->busyAnimation();
    QTRY_COMPARE(movie->state(), QMovie::Paused);
    // In percent: the animation plays at half its own speed.
    QCOMPARE(movie->speed(), 50);
    QCOMPARE(movie->scaledSize(), QSize(25, 25));

    // A run starts (its book held until the test lets it go): the rows are
    // repainted, the animation goes on.
    static std::atomic_bool release{false};
    release = false;
    const ThreadWork::BookConverter previous = ThreadWork::convertBook;
    ThreadWork::convertBook = [](const QString &, const QString &, const QString &,
                                 const epub2pdf::ConvertOptions &options) {
        const QDeadlineTimer deadline(30000);
        // Ends on release, on a cancelled run, or after 30 seconds, so a test that fails midway
        // cannot leave the converter waiting for ever.
        while (!release && !options.cancel->load() && !deadline.hasExpired())
            QThread::msleep(1);
        BookOutcome outcome;
        outcome.ok = true;
        return outcome;
    };
    // Also runs when a check below fails and returns early. It lets the held book go first and
    // then puts the real converter back, all before cleanup() destroys the window.
    const auto restore = qScopeGuard([previous] {
        release = true;
        ThreadWork::convertBook = previous;
    });
    c_->convert();
    QVERIFY(item->converting);
    QTRY_COMPARE(movie->state(), QMovie::Running);
    const int frame = movie->currentFrameNumber();
    QSignalSpy frames(movie, &QMovie::frameChanged);
    // Two more frames and a changed frame number show that the animation really moves, not just
    // that its state says Running.
    QTRY_VERIFY(frames.size() >= 2);
    QVERIFY(movie->currentFrameNumber() != frame);
    // Once the run's own repaints are done, the frames go on repainting.
    Counter counter;
    view_->viewport()->installEventFilter(&counter);
    QTRY_VERIFY(counter.paints >= 3);

    // The run ends: the animation stops again at its next frame.
    release = true;
    QTRY_VERIFY(!c_->converting());
    QCOMPARE(item->status, ItemData::STATUS_OK);
    QTRY_COMPARE(movie->state(), QMovie::Paused);
}

// Renders the window with a few books; with VM_UI_SCREENSHOT set to a file
// path, the picture is written there.
void TestUiList::screenshot()
{
    const QString coverPath = home_.filePath(QStringLiteral("cover.jpg"));
    {
        // The image starts with undefined content; the gradient fills all of it before the shapes
        // go on top.
        QImage cover(170, 240, QImage::Format_RGB32);
        QPainter p(&cover);
        QLinearGradient g(0, 0, 0, 240);
        g.setColorAt(0, QColor(0x2B, 0x4F, 0x81));
        g.setColorAt(1, QColor(0xE0, 0x8A, 0x3C));
        p.fillRect(cover.rect(), g);
        p.setBrush(QColor(0xF6, 0xE7, 0xC1));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(110, 80), 32, 32);
        p.setBrush(QColor(0x1E, 0x2A, 0x3A));
        p.drawPolygon(QPolygon({QPoint(0, 240), QPoint(70, 140), QPoint(120, 190), QPoint(170, 120),
                                QPoint(170, 240)}));
        // The painter has to let go of the image before it is saved. The enclosing block then
        // frees both.
        p.end();
        QVERIFY(cover.save(coverPath, "JPG"));
    }
    auto first = add(QStringLiteral("Harbour Lights: The Complete Illustrated Edition"), QStringLiteral("Mara Quell"),
                     ItemData::STATUS_OK);
    first->cover = coverPath;
    add(QStringLiteral("Night Train to Ostrava, Volume 3"), QStringLiteral("Tomas Verhoeven"), ItemData::STATUS_FAILED);
    add(QStringLiteral("Small Gardens"), QStringLiteral("Ines Okafor"));
    auto fourth = add(QStringLiteral("The Lantern Keeper"), QStringLiteral("J. R. Lindqvist"));
    fourth->cover = coverPath;
    parts::txtPath(win_.get())->setText(QStringLiteral("/home/reader/TallowmereVellumark"));
    show();
    win_->resize(1000, 700);
    // Selects the third book, so the picture shows a selected row among plain ones. pointIn() is
    // asked after the resize and uses the new layout.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pointIn(2, Area::Title));

    const QImage img = win_->grab().toImage();
    QCOMPARE(img.size(), QSize(1000, 700));
    // Unset or empty, nothing is written, and the test only checks that the window renders at the
    // asked size.
    const QByteArray out = qgetenv("VM_UI_SCREENSHOT");
    if (!out.isEmpty())
        QVERIFY(img.save(QString::fromLocal8Bit(out), "PNG"));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestUiList)
#include "test_ui_list.moc"

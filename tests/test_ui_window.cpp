// Main window and loading dialog: widget tree, texts, sheets, sizing rule,
// button sizes and looks.
#include "widget_size.h"
#include "common/product.h"
#include "common/settings.h"
#include "delegate.h"
#include "uiConvert.h"
#include "model_work.h"
#include "row_layout.h"
#include "thread_work.h"
#include "uiLoading.h"
#include "uiMain.h"
#include "window_parts.h"
#include "marktranslator.h"
#include "portable.h"

#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {


// Turns the enum value into its name through Qt's meta-object data, so a failed comparison reads
// "Expanding" instead of a bare number. A value that has no key gives an empty string.
QString policy_name(QSizePolicy::Policy p)
{
    return QString::fromLatin1(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(p));
}

// "Class#name" for a widget, "spacer WxH Hpolicy/Vpolicy" for a spacer.
QString describe(QLayoutItem *item)
{
    // A grid cell that holds nothing yields a null item, so an unexpected gap shows up as a
    // readable text mismatch in the test instead of a crash.
    if (!item)
        return QStringLiteral("(none)");
    // className() reports the most derived class with a meta-object of its own, so a promoted
    // widget reads "StackMain#stackMain" and not as its Qt base class. Replacing such a widget
    // with a plain Qt one therefore fails the tree tests.
    if (QWidget *w = item->widget())
        return QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    // sizeHint() of a spacer is the size it was built with, not the stretched one, so the text
    // doesn't depend on the window's current size. A fixed gap of 40 by 20 reads "spacer 40x20
    // Fixed/Minimum".
    if (QSpacerItem *s = item->spacerItem())
        return QStringLiteral("spacer %1x%2 %3/%4")
            .arg(s->sizeHint().width())
            .arg(s->sizeHint().height())
            .arg(policy_name(s->sizePolicy().horizontalPolicy()), policy_name(s->sizePolicy().verticalPolicy()));
    return QStringLiteral("(other)");
}

// Lists the items in layout order, so comparing the result checks order, count and kinds in one
// go. It doesn't descend into nested layouts; such an item comes out as "(other)".
QStringList describe(QLayout *layout)
{
    QStringList out;
    for (int i = 0; i < layout->count(); ++i)
        out << describe(layout->itemAt(i));
    return out;
}

// Draws the whole window with its children and reads one pixel at a point given in the widget's
// own coordinates. Those coordinates serve directly as image coordinates, which holds while the
// device pixel ratio is 1.
QColor pixel_at(QWidget *window, QWidget *w, QPoint local)
{
    const QImage img = window->grab().toImage();
    return img.pixelColor(w->mapTo(window, local));
}

// Records whether the window already had its sheet when its first child
// widget was added.
class ChildWatch : public QObject {
public:
    // Latches on the first child widget, so that later children can't overwrite the answer
    // recorded below.
    bool seen = false;
    bool sheetBeforeFirstChild = false;
    // Meant to be installed on the application object, where it sees the events of other objects
    // too. It returns false throughout, so each event still reaches its receiver.
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        // The match is by object name, so the window must be named before it gets its first child
        // widget; children added earlier would go unnoticed.
        if (!seen && event->type() == QEvent::ChildAdded && obj->objectName() == QLatin1String("uiMain")) {
            // The child may still be under construction when this event arrives, so the code asks
            // it nothing beyond whether it is a widget. Children that aren't widgets, such as
            // layouts, are passed over.
            auto *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) {
                seen = true;
                sheetBeforeFirstChild = !static_cast<QWidget *>(obj)->styleSheet().isEmpty();
            }
        }
        return false;
    }
};

}  // namespace

// Qt Test runs the private slots as tests in the order declared, after initTestCase(). A slot
// ending in _data isn't a test itself: it fills the table of rows for the test of the same name,
// which then runs once per row.
class TestUiWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void widgetTree();
    void topBarItems();
    void bottomBarItems();
    void homePageGrid();
    void texts_data();
    void texts();
    void untranslatedTexts();
    void sheetSetBeforeChildren();
    void sharedSheets();
    void listScrollBar();
    void barColours();
    void buttonLooks_data();
    void buttonLooks();
    void sizingRule_data();
    void sizingRule();
    void mcsButton_data();
    void mcsButton();
    void startButtonMinimumSize();
    void longerStartTextWidensButton();
    void pages();
    void loadingDialogLayout();
    void loadingDialogBar();

private:
    // Removed from disk when the test object goes, so it outlasts the windows built in the tests.
    // The child process of sizingRule() is given the same folder.
    QTemporaryDir home_;
};

// Must succeed before any window is built, since the tests read the product's title and settings
// through what is created here. If it fails, Qt Test skips the remaining tests.
void TestUiWindow::initTestCase()
{
    QVERIFY(home_.isValid());
    create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
    QVERIFY(apps && conf);
}

void TestUiWindow::widgetTree()
{
    UIMain w;
    QCOMPARE(w.objectName(), QStringLiteral("uiMain"));
    QCOMPARE(w.centralWidget(), parts::centralwidget(&w));
    // The keyboard never stops on the invisible central widget.
    QCOMPARE(parts::centralwidget(&w)->focusPolicy(), Qt::NoFocus);

    // The central widget stacks top bar, pages and bottom bar with no gaps, so the bars touch the
    // window's edges and the page area gets the remaining height.
    auto *column = parts::centralwidget(&w)->layout();
    QVERIFY(qobject_cast<QVBoxLayout *>(column));
    QCOMPARE(describe(column),
             (QStringList{"QWidget#widTop", "StackMain#stackMain", "QWidget#widBottom"}));
    QCOMPARE(column->spacing(), 0);
    QCOMPARE(column->contentsMargins(), QMargins(0, 0, 0, 0));

    // Equal minimum and maximum pin each bar's height at 70 while its width stays free. The pixel
    // rows read in barColours() rely on that height.
    for (QWidget *bar : {parts::widTop(&w), parts::widBottom(&w)}) {
        QCOMPARE(bar->minimumHeight(), 70);
        QCOMPARE(bar->maximumHeight(), 70);
        QCOMPARE(bar->maximumWidth(), QWIDGETSIZE_MAX);
    }

    QVERIFY(parts::stackMain(&w)->acceptDrops());
    // The list page has index 0 and the drop page index 1. A new window still opens on the drop
    // page, as pages() checks, so the stack's default of index 0 isn't enough.
    QCOMPARE(parts::stackMain(&w)->count(), 2);
    QCOMPARE(parts::stackMain(&w)->widget(0), parts::pageView(&w));
    QCOMPARE(parts::stackMain(&w)->widget(1), parts::pageHome(&w));
    QCOMPARE(describe(parts::pageView(&w)->layout()), QStringList{"ViewWork#viewWork"});
    QCOMPARE(parts::pageView(&w)->layout()->spacing(), 0);
    QCOMPARE(parts::pageView(&w)->layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    // Top bar widgets.
    QCOMPARE(parts::btnAdd(&w)->iconSize(), QSize(32, 32));
    QVERIFY(!parts::btnAdd(&w)->icon().isNull());
    QCOMPARE(parts::btnAdd(&w)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(parts::btnAdd(&w)->autoRaise());
    QCOMPARE(parts::btnAbout(&w)->iconSize(), QSize(32, 32));
    QVERIFY(!parts::btnAbout(&w)->icon().isNull());
    QCOMPARE(parts::btnAbout(&w)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(parts::btnAbout(&w)->autoRaise());
    QCOMPARE(parts::labOutput(&w)->minimumHeight(), 25);
    QCOMPARE(parts::labOutput(&w)->maximumHeight(), 35);
    QCOMPARE(parts::labOutput(&w)->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QCOMPARE(parts::txtPath(&w)->minimumHeight(), 25);
    QVERIFY(parts::txtPath(&w)->isReadOnly());

    // Home page and bottom bar.
    QCOMPARE(parts::labCenterText(&w)->minimumSize(), QSize(300, 80));
    QCOMPARE(parts::labCenterText(&w)->maximumSize(), QSize(300, 80));
    QCOMPARE(parts::labCenterText(&w)->alignment(), Qt::AlignCenter);
    QVERIFY(parts::btnConv(&w)->icon().isNull());
    QCOMPARE(parts::labNewVersion(&w)->minimumWidth(), 250);
    QCOMPARE(parts::labNewVersion(&w)->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QVERIFY(parts::labNewVersion(&w)->openExternalLinks());

    // The list view as the list controller configures it.
    QCOMPARE(parts::viewWork(&w)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(parts::viewWork(&w)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(parts::viewWork(&w)->verticalScrollBar()->styleSheet(),
             QStringLiteral("QScrollBar{background:#FFFFFF;width:10px;}"
                            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
                            "QScrollBar::handle{background:#D3D3D3;border:2px solid transparent;border-radius:3px;"
                            "min-height:50px;}"
                            "QScrollBar::handle:hover{background:#808080;}"
                            "QScrollBar::sub-line{background:transparent;}"
                            "QScrollBar::add-line{background:transparent;}"));
    QVERIFY(parts::viewWork(&w)->hasMouseTracking());
    QCOMPARE(parts::viewWork(&w)->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(parts::viewWork(&w)->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(parts::viewWork(&w)->selectionMode(), QAbstractItemView::SingleSelection);
    // Drops are taken by the surrounding stack, checked above, and not by the list itself.
    QVERIFY(!parts::viewWork(&w)->acceptDrops());
    // The view must show the very model and delegate held by the controller; with separate
    // objects, items appended through the controller wouldn't appear in the list.
    QCOMPARE(parts::viewWork(&w)->model(), w.uiConvert->model());
    // The cast gives both sides the same pointer type, which QCOMPARE requires.
    QCOMPARE(parts::viewWork(&w)->itemDelegate(), static_cast<QAbstractItemDelegate *>(w.uiConvert->painter()));
}

void TestUiWindow::topBarItems()
{
    UIMain w;
    // Fixed spacers keep the gaps between neighbours constant. The one Expanding spacer takes up
    // the spare width and pushes the About button to the right edge.
    QCOMPARE(describe(parts::widTop(&w)->layout()),
             (QStringList{"QToolButton#btnAdd", "spacer 40x20 Fixed/Minimum", "QLabel#labOutput",
                          "QLineEdit#txtPath", "spacer 20x20 Fixed/Minimum", "QPushButton#btnBrowse",
                          "spacer 20x20 Fixed/Minimum", "QPushButton#btnOpen", "spacer 250x20 Expanding/Minimum",
                          "QToolButton#btnAbout"}));
    QCOMPARE(parts::widTop(&w)->layout()->spacing(), 0);
    QCOMPARE(parts::widTop(&w)->layout()->contentsMargins(), QMargins(50, 16, 50, 16));
}

void TestUiWindow::bottomBarItems()
{
    UIMain w;
    QCOMPARE(describe(parts::widBottom(&w)->layout()),
             (QStringList{"QLabel#labRunStatus", "spacer 289x20 Expanding/Minimum", "ButtonPopMenu#btnConv",
                          "spacer 289x20 Expanding/Minimum", "QLabel#labNewVersion"}));
    // The top margin is left to the style, so the expected value is asked of the style instead of
    // written as a number.
    const int style_margin = parts::widBottom(&w)->style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    // On the left, just the sum of margin and status label width is fixed: 30 + 200 passes as well
    // as 0 + 230.
    const QMargins m = parts::widBottom(&w)->layout()->contentsMargins();
    // The run's status takes the place on the left that balances the
    // new-version label, so that Start stays in the middle.
    QCOMPARE(m.left() + parts::labRunStatus(&w)->minimumWidth(), 230);
    QCOMPARE(m.right(), 30);
    QCOMPARE(m.top(), style_margin);
}

void TestUiWindow::homePageGrid()
{
    UIMain w;
    auto *grid = qobject_cast<QGridLayout *>(parts::pageHome(&w)->layout());
    QVERIFY(grid);
    // Five items in all: four spacers around the hint label. The loop at the end confirms that row
    // 1 stays empty, so the label sits in row 2, not row 1.
    QCOMPARE(grid->count(), 5);
    QCOMPARE(describe(grid->itemAtPosition(0, 1)), QStringLiteral("spacer 20x95 Minimum/MinimumExpanding"));
    QCOMPARE(describe(grid->itemAtPosition(2, 0)), QStringLiteral("spacer 170x20 MinimumExpanding/Minimum"));
    QCOMPARE(describe(grid->itemAtPosition(2, 1)), QStringLiteral("QLabel#labCenterText"));
    QCOMPARE(describe(grid->itemAtPosition(2, 2)), QStringLiteral("spacer 170x20 MinimumExpanding/Minimum"));
    QCOMPARE(describe(grid->itemAtPosition(3, 1)), QStringLiteral("spacer 20x94 Minimum/MinimumExpanding"));
    for (int col = 0; col < 3; ++col)
        QVERIFY(!grid->itemAtPosition(1, col));
}

void TestUiWindow::texts_data()
{
    QTest::addColumn<QString>("widget");
    // Property names are QByteArray because QObject::property() takes a C string. The rows must
    // wrap them explicitly, since a bare literal is stored as QString and wouldn't match the
    // column's type.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("source");
    QTest::newRow("Add") << "btnAdd" << QByteArray("text") << "Add";
    QTest::newRow("Add tip") << "btnAdd" << QByteArray("toolTip") << "Add files";
    QTest::newRow("output label") << "labOutput" << QByteArray("text") << "Output path:";
    QTest::newRow("Browse") << "btnBrowse" << QByteArray("text") << "...";
    QTest::newRow("Browse tip") << "btnBrowse" << QByteArray("toolTip") << "Select output path";
    QTest::newRow("Open") << "btnOpen" << QByteArray("text") << "Open";
    QTest::newRow("About") << "btnAbout" << QByteArray("text") << "About";
    QTest::newRow("About tip") << "btnAbout" << QByteArray("toolTip") << "About";
    QTest::newRow("hint") << "labCenterText" << QByteArray("text") << "Drag Drop Books Here";
    QTest::newRow("Start") << "btnConv" << QByteArray("text") << "Start";
    QTest::newRow("Start tip") << "btnConv" << QByteArray("toolTip") << "Start Conversion";
}

// Builds the window twice for each row. Without a translator the source text must appear; with the
// marking translator it must appear in angle brackets, "Add" becoming "<Add>". A text that
// bypasses translation passes the first check and fails the second.
void TestUiWindow::texts()
{
    QFETCH(QString, widget);
    QFETCH(QByteArray, property);
    QFETCH(QString, source);

    {
        // The inner scope destroys this window before the translator is installed.
        UIMain plain;
        auto *target = plain.findChild<QWidget *>(widget);
        QVERIFY(target);
        QCOMPARE(target->property(property.constData()).toString(), source);
    }

    MarkTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    UIMain translated;
    // Taken out as soon as the window is built, so that later windows get their source texts
    // again. What is compared below are the texts set during construction.
    QCoreApplication::removeTranslator(&translator);
    auto *target = translated.findChild<QWidget *>(widget);
    QCOMPARE(target->property(property.constData()).toString(), QStringLiteral("<%1>").arg(source));
}

// The counterpart of texts(): even with the marking translator active, the product title must come
// out without brackets, and fields that start empty must stay empty. The dialog's title is marked,
// which shows the translator was at work.
void TestUiWindow::untranslatedTexts()
{
    MarkTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    UIMain w;
    UILoading loading;
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(w.windowTitle(), apps->title);
    QCOMPARE(parts::labNewVersion(&w)->text(), QString());
    QCOMPARE(parts::btnOpen(&w)->toolTip(), QString());
    QCOMPARE(loading.windowTitle(), QStringLiteral("<Loading Files>"));
    QCOMPARE(loading.labFilePath->text(), QString());
}

void TestUiWindow::sheetSetBeforeChildren()
{
    ChildWatch watch;
    // The filter goes on the application because the children are added inside the window's
    // constructor, before a filter could be put on the window itself.
    qApp->installEventFilter(&watch);
    UIMain w;
    qApp->removeEventFilter(&watch);
    QVERIFY(watch.seen);
    QVERIFY(watch.sheetBeforeFirstChild);
    // These rules style child widgets from the window's own sheet, which is why it has to be in
    // place before they exist. The selector is passed as the message, so a failure names the
    // missing one.
    for (const char *selector : {"#uiMain", "#widTop", "#widBottom", "#labOutput", "#btnAdd", "#btnAbout",
                                 "#labCenterText"})
        QVERIFY2(w.styleSheet().contains(QLatin1String(selector)), selector);
}

void TestUiWindow::sharedSheets()
{
    UIMain w;
    // Border and padding add up to 2px in both states, 1 + 1 normally and 2 + 0 with focus, so the
    // text doesn't shift when the field gains focus.
    QCOMPARE(parts::txtPath(&w)->styleSheet(),
             QStringLiteral("QLineEdit{border:1px solid #AAAAAA;padding:1px;background:#EEEEEE;color:#333333;}"
                                  "QLineEdit:focus{border:2px solid #1A1A1A;padding:0;}"));
    // The transparent 2px border reserves the room for the focus frame; on focus it merely changes
    // colour and nothing moves.
    QCOMPARE(parts::labNewVersion(&w)->styleSheet(), QStringLiteral("QLabel{color:#333333;border:2px solid transparent;}QLabel:focus{border-color:#1A1A1A;}"));

    // The text column of the field follows the configured output folder.
    QCOMPARE(parts::txtPath(&w)->text(), conf_text(QStringLiteral("outputpath")));
    // With the cursor at 0 a path too long for the field shows its beginning, not its end.
    QCOMPARE(parts::txtPath(&w)->cursorPosition(), 0);

    // The field as drawn: its grey border, and its light grey inside.
    w.show();
    // The first point lies on the left border at mid-height, the second just inside the top right
    // corner, clear of the text. Both expect the unfocused look: with focus the border would be
    // #1A1A1A.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(pixel_at(&w, parts::txtPath(&w), QPoint(0, parts::txtPath(&w)->height() / 2)), QColor(0xAA, 0xAA, 0xAA));
    QCOMPARE(pixel_at(&w, parts::txtPath(&w), QPoint(parts::txtPath(&w)->width() - 3, 2)), QColor(0xEE, 0xEE, 0xEE));
}

void TestUiWindow::listScrollBar()
{
    UIMain w;
    // Twenty empty items are enough to overflow the list, which the scroll bar needs, as its
    // policy is to appear when required. Calling set_current_page() then brings the list page to
    // the front.
    for (int i = 0; i < 20; ++i)
        w.uiConvert->model()->appendItem(std::make_shared<ItemData>());
    w.uiConvert->set_current_page();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QScrollBar *bar = parts::viewWork(&w)->verticalScrollBar();
    // The bar appears once pending layout events are handled, so the check is retried for a while
    // instead of made once.
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->width(), 10);
    // A white groove with the light grey handle at its top.
    const QImage img = bar->grab().toImage();
    // x = 5 is the middle of the 10px bar, clear of the handle's 2px transparent border. The list
    // is scrolled to the top, so the handle covers y = 5 and leaves the bottom free.
    QCOMPARE(img.pixelColor(5, 5), QColor(0xD3, 0xD3, 0xD3));
    QCOMPARE(img.pixelColor(5, img.height() - 3), QColor(0xFF, 0xFF, 0xFF));
}

void TestUiWindow::barColours()
{
    UIMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // x = 5 falls in the bars' empty side margins, so no child widget covers the sample.
    QCOMPARE(pixel_at(&w, parts::widTop(&w), QPoint(5, 30)), QColor(0xEE, 0xEE, 0xEE));
    QCOMPARE(pixel_at(&w, parts::widBottom(&w), QPoint(5, 30)), QColor(0xEE, 0xEE, 0xEE));
    // The darker line lies on the edge facing the pages: row 69, the last of the 70px top bar, and
    // row 0 of the bottom bar.
    QCOMPARE(pixel_at(&w, parts::widTop(&w), QPoint(5, 69)), QColor(0xDD, 0xDD, 0xDD));
    QCOMPARE(pixel_at(&w, parts::widBottom(&w), QPoint(5, 0)), QColor(0xDD, 0xDD, 0xDD));
    QCOMPARE(pixel_at(&w, parts::pageHome(&w), QPoint(5, 5)), QColor(0xFF, 0xFF, 0xFF));
    // The hint box's dashed border.
    QCOMPARE(pixel_at(&w, parts::labCenterText(&w), QPoint(0, 1)), QColor(0x8D, 0x8B, 0x8B));
    QCOMPARE(parts::labCenterText(&w)->font().pointSize(), 15);
}

void TestUiWindow::buttonLooks_data()
{
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("enabled") << true << QColor(0x42, 0x83, 0xDE);
    QTest::newRow("disabled") << false << QColor(0x7d, 0xae, 0xf2);
}

void TestUiWindow::buttonLooks()
{
    QFETCH(bool, enable);
    QFETCH(QColor, colour);
    UIMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Switch away and back, so the look is the operation's doing.
    w.conv_button_style(!enable);
    // The two style calls between them must cover all three buttons checked below: Start, Open and
    // Browse.
    w.open_button_style(!enable);
    w.conv_button_style(enable);
    w.open_button_style(enable);

    // The casts give the list a single element type; the buttons are of different classes. The
    // sample at (2, 2) stays near the corner, away from the text.
    for (QWidget *button : {static_cast<QWidget *>(parts::btnConv(&w)), static_cast<QWidget *>(parts::btnOpen(&w)),
                            static_cast<QWidget *>(parts::btnBrowse(&w))}) {
        QCOMPARE(button->isEnabled(), enable);
        QCOMPARE(pixel_at(&w, button, QPoint(2, 2)), colour);
    }
    QCOMPARE(parts::btnConv(&w)->font().pointSize(), 15);
    // Add and About must stay usable in the disabled row too.
    QVERIFY(parts::btnAdd(&w)->isEnabled());
    QVERIFY(parts::btnAbout(&w)->isEnabled());
}

// The rows pin down one rule: a first screen both wider than 1000 and higher than 700 gives a
// 1000x700 window; otherwise the window takes the screen's size, but is at least 910 wide. Thus
// 1000x800 fails the strict width test and is filled whole, while 800x600 becomes 910x600.
void TestUiWindow::sizingRule_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QSize>("window");
    const auto one = [](int w, int h) { return QList<QRect>{QRect(0, 0, w, h)}; };
    QTest::newRow("1920x1080") << one(1920, 1080) << QSize(1000, 700);
    QTest::newRow("1000x800: exactly 1000 wide is not larger") << one(1000, 800) << QSize(1000, 800);
    QTest::newRow("1280x700: exactly 700 high is not larger") << one(1280, 700) << QSize(1280, 700);
    QTest::newRow("800x600: minimum width wins") << one(800, 600) << QSize(910, 600);
    // The second screen alone would give 1000x700, so the expected 1280x700 shows that it is
    // ignored.
    QTest::newRow("the first of two screens counts")
        << QList<QRect>{QRect(0, 0, 1280, 700), QRect(1280, 0, 1920, 1080)} << QSize(1280, 700);
}

// The window as it opens, in a child process on an offscreen desktop with
// the given screens.
void TestUiWindow::sizingRule()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QSize, window);
    QTemporaryDir dir;
    QJsonArray list;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect r = screens.at(i);
        // Equal logical and base DPI together with a ratio of 1 rule out scaling, so the sizes
        // reported by the child are the ones written here.
        list.append(QJsonObject{{"name", QStringLiteral("screen-%1").arg(i)}, {"x", r.x()}, {"y", r.y()},
                                {"width", r.width()}, {"height", r.height()}, {"logicalDpi", 96},
                                {"logicalBaseDpi", 96}, {"dpr", 1}});
    }
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson());
    // Closing flushes the text to disk; the child must find the complete file when it starts.
    file.close();

    // The platform plugin sets up its screens when the application starts, so each screen
    // arrangement needs a process of its own.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    use_offscreen_config(child, env, config);
    // Runs this same executable again; main() recognises the option and goes to
    // window_size_child() instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window-size"), home_.path()});
    QVERIFY(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY2(child.exitCode() == 0, qPrintable(said + QString::fromLocal8Bit(child.readAllStandardError())));
    // For the 800x600 row the child must say "screen 800x600, window 910x600". Comparing the
    // screen as well proves that the configuration took effect.
    QCOMPARE(said, QStringLiteral("screen %1x%2, window %3x%4")
                       .arg(screens.first().width())
                       .arg(screens.first().height())
                       .arg(window.width())
                       .arg(window.height()));
}

void TestUiWindow::mcsButton_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("Start") << "Start";
    QTest::newRow("long") << "Start the conversion of every listed book";
}

// mcs_button() allows 50px beyond the text's width and 15px beyond the font's height. An empty
// text therefore still gives a button 50px wide.
void TestUiWindow::mcsButton()
{
    QFETCH(QString, text);
    QPushButton button(text);
    const QFontMetrics fm(button.font());
    QCOMPARE(mcs_button(&button), QSize(fm.horizontalAdvance(text) + 50, fm.height() + 15));
}

void TestUiWindow::startButtonMinimumSize()
{
    UIMain w;
    // Measured with the font the button had before its own sheet set 15pt.
    const QFontMetrics fm(QApplication::font(parts::btnConv(&w)));
    // The Start button has 80px around its text, 30 more than mcs_button() gives.
    QCOMPARE(parts::btnConv(&w)->minimumWidth(), fm.horizontalAdvance(QStringLiteral("Start")) + 80);
    QCOMPARE(parts::btnConv(&w)->minimumHeight(), 35);
    QCOMPARE(parts::btnBrowse(&w)->minimumSize(), QSize(70, 25));
    QCOMPARE(parts::btnOpen(&w)->minimumSize(), QSize(70, 25));
}

// Compares a window built with "<Start>" to one built with "Start". The fixed 80px cancels out in
// the difference, so the minimum width must grow by just the two brackets, which shows it is
// measured from the translated text.
void TestUiWindow::longerStartTextWidensButton()
{
    UIMain plain;
    MarkTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    UIMain translated;
    QCoreApplication::removeTranslator(&translator);

    const QFontMetrics fm(QApplication::font(parts::btnConv(&plain)));
    const int growth = fm.horizontalAdvance(QStringLiteral("<Start>")) - fm.horizontalAdvance(QStringLiteral("Start"));
    // Without any growth the comparison below would pass even for a fixed width.
    QVERIFY(growth > 0);
    QCOMPARE(parts::btnConv(&translated)->minimumWidth() - parts::btnConv(&plain)->minimumWidth(), growth);
}

// With no argument, set_current_page() picks the page from the model: the drop page when empty,
// the list page otherwise. A page passed in wins either way, so the list page can show with no
// items and the drop page with one.
void TestUiWindow::pages()
{
    UIMain w;
    UIConvert *c = w.uiConvert;
    QCOMPARE(parts::stackMain(&w)->currentWidget(), parts::pageHome(&w));
    QVERIFY(!c->current_item());
    QVERIFY(!c->converting());

    c->set_current_page(parts::pageView(&w));
    QCOMPARE(parts::stackMain(&w)->currentWidget(), parts::pageView(&w));
    c->set_current_page();  // empty list: the drop page
    QCOMPARE(parts::stackMain(&w)->currentWidget(), parts::pageHome(&w));

    c->model()->appendItem(std::make_shared<ItemData>());
    c->set_current_page();
    QCOMPARE(parts::stackMain(&w)->currentWidget(), parts::pageView(&w));
    c->set_current_page(parts::pageHome(&w));
    QCOMPARE(parts::stackMain(&w)->currentWidget(), parts::pageHome(&w));
}

void TestUiWindow::loadingDialogLayout()
{
    UIMain w;
    UILoading *d = w.uiConvert->loadingDialog();
    QVERIFY(d);
    QCOMPARE(d->parentWidget(), &w);
    QCOMPARE(d->objectName(), QStringLiteral("uiLoading"));
    QCOMPARE(d->size(), QSize(600, 95));
    QCOMPARE(d->windowTitle(), QStringLiteral("Loading Files"));
    QVERIFY(!(d->windowFlags() & Qt::WindowContextHelpButtonHint));
    // Expanding spacers above and below keep the label and bar vertically centred in the dialog.
    QCOMPARE(describe(d->layout()),
             (QStringList{"spacer 20x0 Minimum/Expanding", "QLabel#labFilePath", "QProgressBar#probarLoading",
                          "spacer 20x1 Minimum/Expanding"}));
    QCOMPARE(d->labFilePath->minimumHeight(), 25);
    QCOMPARE(d->probarLoading->minimumHeight(), 20);
    QCOMPARE(d->probarLoading->maximumHeight(), 20);
    QCOMPARE(d->probarLoading->minimum(), 0);
    QCOMPARE(d->probarLoading->maximum(), 100);
    QCOMPARE(d->probarLoading->value(), 0);
    QVERIFY(!d->probarLoading->isTextVisible());
    QCOMPARE(d->probarLoading->format(), QStringLiteral("%p%"));

    QCOMPARE(d->styleSheet(), QStringLiteral("#uiLoading{background:#FFFFFF;border:0;}"));
    QCOMPARE(d->labFilePath->styleSheet(), QStringLiteral("QLabel{color:#333333;border:2px solid transparent;}QLabel:focus{border-color:#1A1A1A;}"));
    QCOMPARE(d->probarLoading->styleSheet(),
             QStringLiteral("QProgressBar{border:1px solid #5183d5;border-radius:3px;background:#FFFFFF;}"
                            "QProgressBar::chunk{background-color:#5183d5;}"));
}

// Feeds the dialog as a loading run would: a third done, two thirds, then finished. The path shown
// must follow each call, including the last, which also resets and hides the dialog.
void TestUiWindow::loadingDialogBar()
{
    UILoading d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    const QString longPath = QStringLiteral("/books/") + QString(300, QLatin1Char('x')) + QStringLiteral(".epub");
    // The percentage is cut, not rounded: 33.33 shows as 33, and 66.67 further down as 66, not 67.
    // The 312-character path can't fit, so it must end in an ellipsis and keep its start.
    d.setBarValue(longPath, 100.0 / 3);
    QCOMPARE(d.probarLoading->value(), 33);
    QVERIFY(d.labFilePath->text().endsWith(QChar(0x2026)));
    QVERIFY(d.labFilePath->text().startsWith(QStringLiteral("/books/")));
    QVERIFY(QFontMetrics(d.labFilePath->font()).horizontalAdvance(d.labFilePath->text())
            <= d.labFilePath->width());
    QVERIFY(d.isVisible());

    d.setBarValue(QStringLiteral("/books/short.epub"), 200.0 / 3);
    QCOMPARE(d.probarLoading->value(), 66);
    QCOMPARE(d.labFilePath->text(), QStringLiteral("/books/short.epub"));

    // Reaching 100 puts the bar back to 0 and hides the dialog, so it is ready for the next run.
    d.setBarValue(QStringLiteral("/books/last.epub"), 100);
    QCOMPARE(d.probarLoading->value(), 0);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.labFilePath->text(), QStringLiteral("/books/last.epub"));
}

namespace {

// The child of sizingRule: builds the window and says its size.
int window_size_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The folder from the command line serves for both directory arguments, as in initTestCase().
    // The product must exist before the window is built.
    create_product(QStringLiteral("Vellumark"), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[2]));
    UIMain w;
    const QSize screen = QGuiApplication::screens().first()->size();
    // The window is never shown, so this is the size its constructor chose. The parent compares
    // the whole of standard output, so nothing else may be printed there.
    std::printf("screen %dx%d, window %dx%d\n", screen.width(), screen.height(), w.width(), w.height());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to come before the tests' QApplication, because a process can have just one and the
    // child creates its own. Qt Test would also reject the option as unknown.
    if (argc == 3 && std::strcmp(argv[1], "--window-size") == 0)
        return window_size_child(argc, argv);
    QApplication app(argc, argv);
    TestUiWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_ui_window.moc"

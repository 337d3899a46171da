// The window for keyboard and screen-reader users: the Tab order, the keys
// of the book list, the row menu at the row, what assistive technology is
// told of each control and each row (and when a row's outcome changes), and
// focus marks that can be seen.
#include "common/product.h"
#include "common/settings.h"
#include "delegate.h"
#include "dialogs.h"
#include "epubbuilder.h"
#include "marktranslator.h"
#include "uiConvert.h"
#include "model_work.h"
#include "row_layout.h"
#include "thread_work.h"
#include "uiLoading.h"
#include "uiMain.h"
#include "window_parts.h"
#include "stack_main.h"
#include "view_work.h"
#include "urlcatcher.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(ViewWork::RowKey)

namespace {

// Contrast ratio of two colours, as the accessibility guidelines reckon it
// (1 to 21).
double luminance(const QColor &c)
{
    // Turns an sRGB channel from 0 to 1 into linear light: small values are divided by 12.92, the
    // rest go through the power curve. For example, 0.5 becomes about 0.214.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white gives 1; green counts most.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger value first makes the order of the arguments irrelevant. Black against
    // white gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every popup menu that opens is handed to `handle` from inside its exec(),
// then closed (unless `handle` triggered an action, which closes it).
class MenuWatch : public QObject {
public:
    // The handler may hold references to a test's locals, so those have to be declared before the
    // watcher and outlive it.
    explicit MenuWatch(std::function<void(QMenu *)> handle)
        : handle_(std::move(handle))
    {
        // QMenu::exec() runs its own event loop, in which this timer keeps firing. That is how the
        // handler gets to run while the code that opened the menu is still waiting for exec() to
        // return.
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            // The menu is closed within the same tick, so one opening is counted once, and a
            // second opening shows up as 2.
            ++opened;
            handle_(menu);
            if (menu->isVisible())
                menu->close();
        });
        timer_.start(5);
    }
    int opened = 0;

private:
    std::function<void(QMenu *)> handle_;
    QTimer timer_;
};

// What assistive technology was told about description changes: the
// object's name and its description at the time.
struct Heard {
    QString name;
    QString description;
};
// Filled by hear(), which is a free function and has no test object to write to.
// rowsBeforeAndAfterRun() empties it before starting its run.
QList<Heard> g_heard;

void hear(QAccessibleEvent *event)
{
    // Rows of the book list only.
    if (event->type() != QAccessible::DescriptionChanged || !event->object()
        || event->object()->objectName() != QLatin1String("viewWork"))
        return;
    // For an event that names a child, this is the child's interface, here the row and not the
    // whole list. The texts are copied at once, because the same row says something else when its
    // outcome changes again.
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface)
        g_heard.append({iface->text(QAccessible::Name), iface->text(QAccessible::Description)});
}

// A two-page picture book.
void picture_book(const QString &path, const QString &title, const QString &creator)
{
    EpubBuilder b;
    b.addContainer();
    b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
    b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
    b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, title, creator));
    QVERIFY(b.write(path));
}

}  // namespace

class TestUiKeyboard : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    UrlCatcher catcher_;
    std::unique_ptr<UIMain> win_;
    // Points into the window owned by win_, so it is valid from init() until cleanup() resets that
    // window.
    UIConvert *c_ = nullptr;

    ItemDataPtr add(const QString &title, const QString &author = QString(), int status = ItemData::STATUS_NORMAL)
    {
        auto item = std::make_shared<ItemData>();
        item->filepath = QStringLiteral("/books/%1.epub").arg(c_->records().size());
        item->title = title;
        item->author = author;
        item->status = status;
        c_->model()->appendItem(item);
        c_->set_current_page();
        return item;
    }

    void showActive()
    {
        win_->show();
        // Focus and shortcuts depend on an active window, so the helper does not return
        // successfully until the window has become active.
        QApplication::setActiveWindow(win_.get());
        QVERIFY(QTest::qWaitForWindowActive(win_.get()));
    }

    // A key as the keyboard gives it: to the window, which hands it to the
    // widget with the focus (and to shortcuts).
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(win_->windowHandle(), Qt::Key(key), mods);
    }

    QString focused() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    int currentRow() const { return parts::viewWork(win_.get())->currentIndex().row(); }

    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : parts::viewWork(win_.get())->selectionModel()->selectedIndexes())
            rows << index.row();
        return rows;
    }

    QAccessibleInterface *rowInterface(int row) const
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(parts::viewWork(win_.get()));
        if (!list || !list->tableInterface())
            return nullptr;
        return list->tableInterface()->cellAt(row, 0);
    }

    // Where the keyboard's row menu of `row` opens: below its title.
    QPoint menuPointOf(int row) const
    {
        const QRect r = parts::viewWork(win_.get())->visualRect(c_->model()->index(row, 0));
        return parts::viewWork(win_.get())->viewport()->mapToGlobal(row_layout::titleRect(r).bottomLeft());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
        catcher_.install();
        dialogs::warning = [](QWidget *, const QString &) {};
    }

    void cleanupTestCase() { catcher_.uninstall(); }

    void init()
    {
        catcher_.urls.clear();
        win_ = std::make_unique<UIMain>();
        c_ = win_->uiConvert;
    }

    void cleanup()
    {
        win_.reset();
        // Puts the real function back even when a failed check left rowsBeforeAndAfterRun() early,
        // with hear() still installed.
        UIConvert::accessibilityUpdate = QAccessible::updateAccessibility;
    }

    // ------------------------------------------------------------ Tab order

    void tabOrder_data()
    {
        QTest::addColumn<int>("books");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<QStringList>("order");
        // The controls before the list are the same in all three rows; the list and the link are
        // added where the window shows them.
        const QStringList top{"btnAdd", "txtPath", "btnBrowse", "btnOpen", "btnAbout"};
        QTest::newRow("drop page: no list") << 0 << false << top + QStringList{"btnConv"};
        QTest::newRow("list between the top bar and Start") << 2 << false << top + QStringList{"viewWork", "btnConv"};
        QTest::newRow("new-version link after Start")
            << 1 << true << top + QStringList{"viewWork", "btnConv", "labNewVersion"};
    }

    void tabOrder()
    {
        QFETCH(int, books);
        QFETCH(bool, newVersion);
        QFETCH(QStringList, order);
        for (int i = 0; i < books; ++i)
            add(QStringLiteral("Book %1").arg(i));
        if (newVersion)
            win_->slotNewVersion(QStringLiteral("9.0"), QStringLiteral("https://example.org/new"));
        showActive();
        parts::btnAdd(win_.get())->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), QStringLiteral("btnAdd"));

        QStringList forward{focused()};
        for (int i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab);
            forward << focused();
        }
        QCOMPARE(forward, order + QStringList{"btnAdd"});

        QStringList backward{focused()};
        for (int i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            backward << focused();
        }
        QStringList reversed{"btnAdd"};
        for (auto it = order.crbegin(); it != order.crend(); ++it)
            reversed << *it;
        QCOMPARE(backward, reversed);
    }

    // Passing through the output folder field leaves it showing the path's
    // beginning.
    void pathFieldShowsItsStartAfterTab()
    {
        const QString longPath = QDir(home_.path()).filePath(QString(120, QLatin1Char('x')));
        conf->set(QStringLiteral("outputpath"), longPath);
        win_->set_output_path();
        showActive();
        parts::btnAdd(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("txtPath"));
        QCOMPARE(parts::txtPath(win_.get())->selectedText(), longPath);
        press(Qt::Key_Tab);
        QCOMPARE(parts::txtPath(win_.get())->cursorPosition(), 0);
        QVERIFY(!parts::txtPath(win_.get())->hasSelectedText());
    }

    // Every widget that the keyboard reaches is one that can be seen.
    void tabStopsOnlyOnVisibleWidgets()
    {
        add(QStringLiteral("Book"));
        showActive();
        parts::btnAdd(win_.get())->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 12; ++i) {
            press(Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            QVERIFY2(w != parts::centralwidget(win_.get()) && w->isVisible() && w->width() > 0, qPrintable(w->objectName()));
        }
    }

    // ------------------------------------------------------------ list keys

    void arrowsMoveTheSelection()
    {
        for (int i = 0; i < 4; ++i)
            add(QStringLiteral("Book %1").arg(i));
        showActive();
        parts::btnAbout(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("viewWork"));
        // Coming in, the first row is current and shows as selected.
        QCOMPARE(currentRow(), 0);
        QCOMPARE(selectedRows(), QList<int>{0});
        press(Qt::Key_Down);
        QCOMPARE(selectedRows(), QList<int>{1});
        press(Qt::Key_End);
        QCOMPARE(selectedRows(), QList<int>{3});
        press(Qt::Key_Up);
        QCOMPARE(selectedRows(), QList<int>{2});
        press(Qt::Key_Home);
        QCOMPARE(selectedRows(), QList<int>{0});
        press(Qt::Key_PageDown);
        QVERIFY(currentRow() > 0);
        QCOMPARE(selectedRows(), QList<int>{currentRow()});
        QCOMPARE(focused(), QStringLiteral("viewWork"));
    }

    // The row that takes the keyboard is in sight, though the list was
    // scrolled to its end: by Tab, and by Start handing it to the list.
    void currentRowInSightWhenTheListTakesTheKeyboard_data()
    {
        QTest::addColumn<bool>("start");
        QTest::newRow("Tab") << false;
        QTest::newRow("Start") << true;
    }
    void currentRowInSightWhenTheListTakesTheKeyboard()
    {
        QFETCH(bool, start);
        QTemporaryDir out;
        conf->set(QStringLiteral("outputpath"), out.path());
        QStringList books;
        for (int i = 0; i < 12; ++i) {
            books << QDir(out.path()).filePath(QStringLiteral("b%1.epub").arg(i));
            picture_book(books.last(), QStringLiteral("Book %1").arg(i), QString());
        }
        c_->addFiles(books);
        QTRY_COMPARE(c_->records().size(), 12);
        showActive();
        QListView *view = parts::viewWork(win_.get());
        view->scrollToBottom();
        QVERIFY(!view->viewport()->rect().intersects(view->visualRect(c_->model()->index(0, 0))));
        if (start) {
            parts::btnConv(win_.get())->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
        } else {
            parts::btnAbout(win_.get())->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Tab);
        }
        QCOMPARE(focused(), QStringLiteral("viewWork"));
        QCOMPARE(currentRow(), 0);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
    }

    void deleteRemovesTheCurrentRow()
    {
        const ItemDataPtr a = add(QStringLiteral("A"));
        const ItemDataPtr b = add(QStringLiteral("B"));
        const ItemDataPtr c = add(QStringLiteral("C"));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        press(Qt::Key_Delete);
        QCOMPARE(c_->records(), (ItemDatas{a, c}));
        // The row that took its place is current and selected; the
        // keyboard stays in the list.
        QCOMPARE(currentRow(), 1);
        QCOMPARE(selectedRows(), QList<int>{1});
        QCOMPARE(focused(), QStringLiteral("viewWork"));

        // The last row: the one above it takes its place.
        press(Qt::Key_Delete);
        QCOMPARE(c_->records(), ItemDatas{a});
        QCOMPARE(selectedRows(), QList<int>{0});

        // The only row: the drop page shows, and Add has the keyboard.
        press(Qt::Key_Delete);
        QVERIFY(c_->records().isEmpty());
        QCOMPARE(parts::stackMain(win_.get())->currentWidget(), parts::pageHome(win_.get()));
        QCOMPARE(focused(), QStringLiteral("btnAdd"));
    }

    // As the bin: nothing is removed during a run.
    void deleteDuringRunDoesNothing()
    {
        add(QStringLiteral("A"));
        const ItemDataPtr b = add(QStringLiteral("B"));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        b->converting = true;
        press(Qt::Key_Delete);
        QCOMPARE(c_->records().size(), 2);
        b->converting = false;
    }

    // Enter on a row does what a click on its status icon does: a converted
    // book's PDF is shown (here its folder, with no file manager on the
    // bus); any other row shows nothing.
    void enterShowsConvertedBook_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("converting");
        QTest::addColumn<bool>("shown");
        QTest::newRow("converted") << ItemData::STATUS_OK << false << true;
        QTest::newRow("failed") << ItemData::STATUS_FAILED << false << false;
        QTest::newRow("not converted") << ItemData::STATUS_NORMAL << false << false;
        // The book has been converted before, but the running conversion takes precedence over the
        // old status.
        QTest::newRow("during a run") << ItemData::STATUS_OK << true << false;
    }

    void enterShowsConvertedBook()
    {
        QFETCH(int, status);
        QFETCH(bool, converting);
        QFETCH(bool, shown);
        QTemporaryDir out;
        const QString pdf = QDir(out.path()).filePath(QStringLiteral("Moon.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        add(QStringLiteral("Other"));
        const ItemDataPtr moon = add(QStringLiteral("Moon"), QString(), status);
        moon->dstpath = pdf;
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        moon->converting = converting;
        press(Qt::Key_Return);
        if (shown) {
            QTRY_COMPARE(catcher_.urls, revealed_as(pdf));
        } else {
            QTest::qWait(100);
            QVERIFY(catcher_.urls.isEmpty());
        }
        moon->converting = false;
    }

    // ------------------------------------------------------------ row menu

    // The Menu key and Shift+F10 open the row menu once, at the current row
    // (not where the pointer is), its first action highlighted; the platform
    // may send a keyboard context-menu event with the key.
    void menuKeyOpensMenuAtRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<bool>("platformEvent");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << false;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Menu and the platform's event") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << true;
        // Key 0 stands for no key press at all; the test then posts the context-menu event alone.
        QTest::newRow("the platform's event alone") << 0 << Qt::KeyboardModifiers() << true;
    }

    void menuKeyOpensMenuAtRow()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(bool, platformEvent);
        for (int i = 0; i < 3; ++i)
            add(QStringLiteral("Book %1").arg(i));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        QCursor::setPos(win_->mapToGlobal(QPoint(5, 5)));

        QList<QPoint> places;
        QStringList highlighted;
        MenuWatch watch([&](QMenu *menu) {
            places << menu->pos();
            highlighted << (menu->activeAction() ? menu->activeAction()->text() : QString());
        });
        // Both as the platform queues them, before either is handled.
        if (key) {
            QCoreApplication::postEvent(parts::viewWork(win_.get()), new QKeyEvent(QEvent::KeyPress, key, mods));
            QCoreApplication::postEvent(parts::viewWork(win_.get()), new QKeyEvent(QEvent::KeyRelease, key, mods));
        }
        if (platformEvent) {
            const QPoint centre = parts::viewWork(win_.get())->rect().center();
            QCoreApplication::postEvent(
                parts::viewWork(win_.get()),
                new QContextMenuEvent(QContextMenuEvent::Keyboard, centre, parts::viewWork(win_.get())->mapToGlobal(centre)));
        }
        QTRY_COMPARE(watch.opened, 1);
        QTest::qWait(100);
        QCOMPARE(watch.opened, 1);
        QCOMPARE(places, QList<QPoint>{menuPointOf(1)});
        QCOMPARE(highlighted, QStringList{"Browse the converted book"});
    }

    // The menu opened by the keyboard works on the current row; Enter on its
    // highlighted item runs it.
    void menuFromKeyboardRemoves()
    {
        const ItemDataPtr a = add(QStringLiteral("A"));
        add(QStringLiteral("B"));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_End);
        {
            MenuWatch watch([](QMenu *menu) {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            press(Qt::Key_Menu);
            QTRY_COMPARE(c_->records(), ItemDatas{a});
        }
        // The window's keyboard goes back to the list (the offscreen platform
        // does not make the window active again after a popup, as a window
        // manager does).
        QCOMPARE(win_->focusWidget(), parts::viewWork(win_.get()));
        QCOMPARE(selectedRows(), QList<int>{0});

        // "Remove all books" from the keyboard: Add takes the keyboard.
        showActive();
        QCOMPARE(focused(), QStringLiteral("viewWork"));
        MenuWatch all([](QMenu *menu) { menu->actions().at(2)->trigger(); });
        press(Qt::Key_Menu);
        QTRY_VERIFY(c_->records().isEmpty());
        QCOMPARE(win_->focusWidget(), parts::btnAdd(win_.get()));
    }

    void noMenuDuringRun()
    {
        const ItemDataPtr a = add(QStringLiteral("A"));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        a->converting = true;
        MenuWatch watch([](QMenu *) {});
        press(Qt::Key_Menu);
        QTest::qWait(100);
        QCOMPARE(watch.opened, 0);
        a->converting = false;
    }

    // ------------------------------------------------------------ commands

    // Space and Enter press every button of the window.
    void keysPressButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Five buttons and three keys give fifteen rows, named like "btnAdd Space".
        for (const char *name : {"btnAdd", "btnBrowse", "btnOpen", "btnAbout", "btnConv"}) {
            for (int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
                const char *keyName = key == Qt::Key_Space ? "Space" : key == Qt::Key_Return ? "Return" : "Enter";
                QTest::addRow("%s %s", name, keyName) << QString::fromLatin1(name) << key;
            }
        }
    }

    void keysPressButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        const auto open = dialogs::getOpenFileNames;
        const auto folder = dialogs::getExistingDirectory;
        dialogs::getOpenFileNames = [](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList();
        };
        dialogs::getExistingDirectory = [](QWidget *, const QString &, const QString &, QFileDialog::Options) {
            return QString();
        };
        MenuWatch watch([](QMenu *) {});  // the About menu
        showActive();
        auto *target = win_->findChild<QAbstractButton *>(button);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QSignalSpy spy(target, &QAbstractButton::clicked);
        press(key);
        // Put back before the count is compared, because a failed QCOMPARE returns at once and
        // would skip the lines after it.
        dialogs::getOpenFileNames = open;
        dialogs::getExistingDirectory = folder;
        QCOMPARE(spy.count(), 1);
    }

    void ctrlOAddsBooks()
    {
        const auto old = dialogs::getOpenFileNames;
        dialogs::getOpenFileNames = [](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList();
        };
        showActive();
        QSignalSpy spy(parts::btnAdd(win_.get()), &QAbstractButton::clicked);
        press(Qt::Key_O, Qt::ControlModifier);
        // A shortcut presses the button visibly: the click comes a moment
        // later.
        QTRY_COMPARE(spy.count(), 1);
        dialogs::getOpenFileNames = old;
    }

    // Ctrl+Return (Cmd+Return on macOS) presses Start wherever the keyboard
    // is, the list and the path field included; a Start that is off (a run
    // goes) is not pressed.
    void ctrlReturnStarts_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("list") << "viewWork" << true;
        QTest::newRow("path field") << "txtPath" << true;
        QTest::newRow("Add") << "btnAdd" << true;
        QTest::newRow("Start") << "btnConv" << true;
        QTest::newRow("Start off") << "viewWork" << false;
    }

    void ctrlReturnStarts()
    {
        QFETCH(QString, holder);
        QFETCH(bool, enabled);
        add(QStringLiteral("A"));
        showActive();
        QWidget *widget = win_->findChild<QWidget *>(holder);
        QVERIFY(widget);
        widget->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), holder);
        parts::btnConv(win_.get())->setEnabled(enabled);
        // The click is watched without a run: the book stays as it is.
        disconnect(parts::btnConv(win_.get()), &QAbstractButton::clicked, nullptr, nullptr);
        QSignalSpy spy(parts::btnConv(win_.get()), &QAbstractButton::clicked);
        press(Qt::Key_Return, Qt::ControlModifier);
        if (enabled) {
            QTRY_COMPARE(spy.count(), 1);
        } else {
            QTest::qWait(300);
            QCOMPARE(spy.count(), 0);
        }
        QCOMPARE(parts::btnConv(win_.get())->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    }

    // What each key does to the current row, on macOS and elsewhere: the
    // Mac has no Menu key, and Control+Return (Qt's Meta there) opens the
    // row menu; its "delete" key is Backspace.
    void rowKeys_data()
    {
        using K = ViewWork::RowKey;
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<bool>("mac");
        QTest::addColumn<K>("action");
        const Qt::KeyboardModifiers none;
        for (bool mac : {false, true}) {
            const char *os = mac ? "macOS" : "other";
            QTest::addRow("%s Delete", os) << int(Qt::Key_Delete) << none << mac << K::Remove;
            QTest::addRow("%s Backspace", os) << int(Qt::Key_Backspace) << none << mac << (mac ? K::Remove : K::None);
            QTest::addRow("%s Return", os) << int(Qt::Key_Return) << none << mac << K::Show;
            QTest::addRow("%s keypad Enter", os) << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                                 << mac << K::Show;
            QTest::addRow("%s Menu", os) << int(Qt::Key_Menu) << none << mac << K::Menu;
            QTest::addRow("%s Shift+F10", os) << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << mac
                                              << K::Menu;
            QTest::addRow("%s Meta+Return", os) << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                                << mac << (mac ? K::Menu : K::None);
            QTest::addRow("%s Ctrl+Return (Start)", os)
                << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << mac << K::None;
            QTest::addRow("%s Shift+Delete", os) << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                                 << mac << K::None;
            QTest::addRow("%s F10", os) << int(Qt::Key_F10) << none << mac << K::None;
        }
    }

    void rowKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(bool, mac);
        QFETCH(ViewWork::RowKey, action);
        QCOMPARE(ViewWork::row_key(key, mods, mac), action);
    }

    // Start, Add, "..." and Open turn off during the run; when one of them
    // has the keyboard (Start pressed with Space, or clicked while Add had
    // it), the list, whose rows tell how the run goes, takes it, not the
    // next control in the Tab order.
    void startHandsKeyboardToList_data()
    {
        QTest::addColumn<QString>("had");
        QTest::newRow("Start") << "btnConv";
        QTest::newRow("Add") << "btnAdd";
        QTest::newRow("...") << "btnBrowse";
        QTest::newRow("Open") << "btnOpen";
    }

    void startHandsKeyboardToList()
    {
        QFETCH(QString, had);
        QTemporaryDir out;
        conf->set(QStringLiteral("outputpath"), out.path());
        const QString book = QDir(home_.path()).filePath(QStringLiteral("start.epub"));
        picture_book(book, QStringLiteral("Start"), QString());
        c_->addFiles({book});
        showActive();
        QWidget *holder = win_->findChild<QWidget *>(had);
        QVERIFY(holder);
        holder->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), had);
        if (had == QLatin1String("btnConv"))
            press(Qt::Key_Space);
        else
            QTest::mouseClick(parts::btnConv(win_.get()), Qt::LeftButton);
        QCOMPARE(focused(), QStringLiteral("viewWork"));
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
        QCOMPARE(focused(), QStringLiteral("viewWork"));
    }

    // ------------------------------------------------------------ screen readers

    void controlNames_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // The field is named by its label.
        QTest::newRow("output folder field") << "txtPath" << "Output path:" << QString();
        QTest::newRow("...") << "btnBrowse" << "Choose output folder" << "Select output path";
        QTest::newRow("Open") << "btnOpen" << "Open" << "Shows the output folder in the file manager";
        QTest::newRow("About") << "btnAbout" << "About" << "Opens a menu: Save the log files, About";
        QTest::newRow("list") << "viewWork" << "Books"
                              << "Enter shows a converted book's PDF, Delete removes the book, the Menu key or "
                                 "Shift+F10 opens its menu";
        QTest::newRow("loading bar") << "probarLoading" << "Reading the books" << QString();
    }

    void controlNames()
    {
        QFETCH(QString, widget);
        QFETCH(QString, name);
        QFETCH(QString, description);
        // The first pass checks the plain English texts, the second the same texts through a
        // translator that puts them in angle brackets. A text that bypasses translation would lack
        // its brackets in the second pass.
        for (bool marked : {false, true}) {
            MarkTranslator marks;
            // The translator is installed just while the two windows are built. The texts are read
            // after its removal, so the marks found are those given during construction.
            if (marked)
                QCoreApplication::installTranslator(&marks);
            UIMain w;
            UILoading loading;
            if (marked)
                QCoreApplication::removeTranslator(&marks);
            // The loading bar belongs to the other window, so a name not found in the main window
            // is looked up there.
            QWidget *target = w.findChild<QWidget *>(widget);
            if (!target)
                target = loading.findChild<QWidget *>(widget);
            QVERIFY(target);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
            QVERIFY(iface);
            // "Open" is expected as "<Open>" in the marked pass, while an empty description stays
            // empty.
            auto mark = [marked](const QString &text) {
                return marked && !text.isEmpty() ? QStringLiteral("<%1>").arg(text) : text;
            };
            QCOMPARE(iface->text(QAccessible::Name), mark(name));
            if (widget != QLatin1String("txtPath"))  // the field's description is its tip, the folder
                QCOMPARE(iface->text(QAccessible::Description), mark(description));
        }
    }

    // Whatever the keyboard can reach has a name.
    void everyFocusableWidgetHasAName()
    {
        add(QStringLiteral("Book"), QStringLiteral("Author"));
        win_->slotNewVersion(QStringLiteral("9.0"), QStringLiteral("https://example.org/new"));
        showActive();
        int checked = 0;
        for (QWidget *w : win_->findChildren<QWidget *>()) {
            // Skips hidden widgets and those that Tab cannot reach; the bit test also accepts
            // policies that combine Tab with clicking.
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY(iface);
            QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(w->objectName()));
            ++checked;
        }
        // Eight is the length of the full Tab order with the list and the link shown. The bound
        // keeps the loop from passing because it found little or nothing to check.
        QVERIFY(checked >= 8);
    }

    void rowTexts_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("converting");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("not converted") << "Jane Doe" << ItemData::STATUS_NORMAL << false << QString()
                                       << "Moon, by Jane Doe" << QString();
        QTest::newRow("no author") << QString() << ItemData::STATUS_NORMAL << false << QString() << "Moon"
                                   << QString();
        // Held by a run but not taken yet: it waits its turn.
        QTest::newRow("waiting") << "Jane Doe" << ItemData::STATUS_NORMAL << true << QString()
                                 << "Moon, by Jane Doe" << "Waiting to be converted";
        QTest::newRow("waiting again") << "Jane Doe" << ItemData::STATUS_FAILED << true << "gone"
                                       << "Moon, by Jane Doe" << "Waiting to be converted";
        QTest::newRow("converted") << "Jane Doe" << ItemData::STATUS_OK << false << QString()
                                   << "Moon, by Jane Doe" << "Converted";
        QTest::newRow("failed, with its reason") << "Jane Doe" << ItemData::STATUS_FAILED << false
                                                 << "The book file is gone" << "Moon, by Jane Doe"
                                                 << "Convert failed\nThe book file is gone";
        QTest::newRow("failed") << "Jane Doe" << ItemData::STATUS_FAILED << false << QString()
                                << "Moon, by Jane Doe" << "Convert failed";
    }

    void rowTexts()
    {
        QFETCH(QString, author);
        QFETCH(int, status);
        QFETCH(bool, converting);
        QFETCH(QString, error);
        QFETCH(QString, name);
        QFETCH(QString, description);
        add(QStringLiteral("Other"));
        const ItemDataPtr moon = add(QStringLiteral("Moon"), author, status);
        moon->converting = converting;
        moon->error = error;
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);

        QAccessibleInterface *row = rowInterface(1);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), name);
        QCOMPARE(row->text(QAccessible::Description), description);
        QVERIFY(row->state().selected);
        QVERIFY(row->state().focused);
        QVERIFY(!rowInterface(0)->state().selected);
        moon->converting = false;
    }

    void rowTextsTranslated()
    {
        MarkTranslator marks;
        QCoreApplication::installTranslator(&marks);
        add(QStringLiteral("Moon"), QStringLiteral("Jane"), ItemData::STATUS_OK);
        add(QStringLiteral("Sun"), QString(), ItemData::STATUS_FAILED)->error = QStringLiteral("reason");
        // The texts are read while the translator is active and compared after its removal. A
        // failed comparison returns at once and would otherwise leave the marks on for the tests
        // that follow.
        const QString name0 = rowInterface(0)->text(QAccessible::Name);
        const QString description0 = rowInterface(0)->text(QAccessible::Description);
        const QString description1 = rowInterface(1)->text(QAccessible::Description);
        QCoreApplication::removeTranslator(&marks);
        // One pair of brackets surrounds the whole phrase, so title and author are joined by a
        // translatable pattern and not by separately translated pieces.
        QCOMPARE(name0, QStringLiteral("<Moon, by Jane>"));
        QCOMPARE(description0, QStringLiteral("<Converted>"));
        // The reason stands outside the brackets: it is the item's own text, added after the
        // translated part.
        QCOMPARE(description1, QStringLiteral("<Convert failed>\nreason"));
    }

    // A real run: the rows' texts before, during and after it, and each
    // change of outcome told to assistive technology as it happens.
    // Once Tab has taken the keyboard from the list, no row reports it; the
    // row that had it has it again when the keyboard comes back, selected
    // all along.
    void rowFocusLeavesWithTab_data()
    {
        QTest::addColumn<bool>("back");  // Shift+Tab leaves instead of Tab
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }

    void rowFocusLeavesWithTab()
    {
        QFETCH(bool, back);
        add(QStringLiteral("Sun"));
        add(QStringLiteral("Moon"));
        showActive();
        parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        QVERIFY(rowInterface(1)->state().focused);

        press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(!parts::viewWork(win_.get())->hasFocus());
        QVERIFY(!rowInterface(0)->state().focused);
        QVERIFY(!rowInterface(1)->state().focused);
        QVERIFY(rowInterface(1)->state().selected);

        press(Qt::Key_Tab, back ? Qt::NoModifier : Qt::ShiftModifier);
        QVERIFY(parts::viewWork(win_.get())->hasFocus());
        QCOMPARE(parts::viewWork(win_.get())->currentIndex().row(), 1);
        QVERIFY(rowInterface(1)->state().focused);
        QVERIFY(rowInterface(1)->state().selected);
        QVERIFY(!rowInterface(0)->state().selected);
    }

    void rowsBeforeAndAfterRun()
    {
        QTemporaryDir out;
        conf->set(QStringLiteral("outputpath"), out.path());
        const QString good = QDir(home_.path()).filePath(QStringLiteral("moon.epub"));
        const QString broken = QDir(home_.path()).filePath(QStringLiteral("broken.epub"));
        picture_book(good, QStringLiteral("Moon"), QStringLiteral("Jane Doe"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        c_->addFiles({good, broken});
        QCOMPARE(c_->records().size(), 2);

        QCOMPARE(rowInterface(0)->text(QAccessible::Name), QStringLiteral("Moon, by Jane Doe"));
        QCOMPARE(rowInterface(0)->text(QAccessible::Description), QString());
        QCOMPARE(rowInterface(1)->text(QAccessible::Name), QStringLiteral("broken"));
        QCOMPARE(rowInterface(1)->text(QAccessible::Description), QString());

        g_heard.clear();
        // Qt passes events on only to a listening screen reader, which the
        // offscreen platform does not have: they are taken where they leave.
        UIConvert::accessibilityUpdate = hear;
        c_->convert();
        // The worker's first report has not been handled yet.
        QCOMPARE(rowInterface(0)->text(QAccessible::Description), QStringLiteral("Waiting to be converted"));
        QCOMPARE(rowInterface(1)->text(QAccessible::Description), QStringLiteral("Waiting to be converted"));
        QTRY_VERIFY_WITH_TIMEOUT(!c_->converting(), 60000);
        UIConvert::accessibilityUpdate = QAccessible::updateAccessibility;

        QCOMPARE(rowInterface(0)->text(QAccessible::Description), QStringLiteral("Converted"));
        const QString failed = rowInterface(1)->text(QAccessible::Description);
        QVERIFY2(failed.startsWith(QStringLiteral("Convert failed\n")) && failed.size() > 16, qPrintable(failed));
        // The row is the book: its text names the cause, not the book again.
        QCOMPARE(failed, QStringLiteral("Convert failed\nCannot open: not a ZIP archive: ") +
                             c_->records().at(1)->error.section(QStringLiteral("not a ZIP archive: "), 1));
        QVERIFY2(!failed.contains(broken), qPrintable(failed));

        // Heard: waiting, taken, how far the book in hand has come, the
        // outcome.
        QList<QPair<QString, QString>> heard;
        int percents = 0;
        for (const Heard &h : std::as_const(g_heard)) {
            if (h.description.contains(QRegularExpression(QStringLiteral("^Converting: \\d+%$")))) {
                QCOMPARE(h.name, QStringLiteral("Moon, by Jane Doe"));
                ++percents;
                continue;
            }
            heard.append({h.name, h.description});
        }
        QVERIFY(percents >= 1);
        QCOMPARE(heard, (QList<QPair<QString, QString>>{{"Moon, by Jane Doe", "Waiting to be converted"},
                                                        {"broken", "Waiting to be converted"},
                                                        {"Moon, by Jane Doe", "Converting…"},
                                                        {"Moon, by Jane Doe", "Converted"},
                                                        {"broken", "Converting…"},
                                                        {"broken", failed}}));
    }

    // ------------------------------------------------------------ focus marks

    // With the keyboard on it, each control's edge is at least 3:1 against
    // what lies around it (for a row: the row's own background).
    void focusMarksContrast_data()
    {
        QTest::addColumn<QString>("widget");
        for (const char *name :
             {"btnAdd", "txtPath", "btnBrowse", "btnOpen", "btnAbout", "viewWork", "btnConv", "labNewVersion"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void focusMarksContrast()
    {
        QFETCH(QString, widget);
        add(QStringLiteral("Book"), QStringLiteral("Author"));
        add(QStringLiteral("Other"));
        win_->slotNewVersion(QStringLiteral("9.0"), QStringLiteral("https://example.org/new"));
        showActive();
        QWidget *target = win_->findChild<QWidget *>(widget);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), widget);

        QPoint mark, around;
        if (target == parts::viewWork(win_.get())) {
            const QRect r = parts::viewWork(win_.get())->visualRect(c_->model()->index(0, 0));
            const int y = r.center().y();
            mark = parts::viewWork(win_.get())->viewport()->mapTo(win_.get(), QPoint(r.left(), y));
            around = parts::viewWork(win_.get())->viewport()->mapTo(win_.get(), QPoint(r.left() + 8, y));
        } else {
            const int y = target->height() / 2;
            mark = target->mapTo(win_.get(), QPoint(0, y));
            around = target->mapTo(win_.get(), QPoint(-3, y));
        }
        QImage shot = win_->grab().toImage();
        const QColor focusedEdge = shot.pixelColor(mark);
        QVERIFY2(contrast(focusedEdge, shot.pixelColor(around)) >= 3.0,
                 qPrintable(focusedEdge.name() + QLatin1Char(' ') + shot.pixelColor(around).name()));

        // The edge changes by as much when the keyboard leaves.
        (target == parts::btnAdd(win_.get()) ? parts::btnConv(win_.get()) : parts::btnAdd(win_.get()))->setFocus(Qt::TabFocusReason);
        QVERIFY(!target->hasFocus());
        shot = win_->grab().toImage();
        QVERIFY2(contrast(focusedEdge, shot.pixelColor(mark)) >= 3.0,
                 qPrintable(focusedEdge.name() + QLatin1Char(' ') + shot.pixelColor(mark).name()));
    }

    // The highlighted item of both menus stands out 3:1 from the menu.
    void menuHighlightContrast_data()
    {
        QTest::addColumn<bool>("rowMenu");
        QTest::newRow("row menu") << true;
        QTest::newRow("About menu") << false;
    }

    void menuHighlightContrast()
    {
        QFETCH(bool, rowMenu);
        add(QStringLiteral("Book"));
        showActive();
        double measured = 0;
        double text = 0;
        MenuWatch watch([&](QMenu *menu) {
            menu->setActiveAction(menu->actions().first());
            const QImage shot = menu->grab().toImage();
            const QRect item = menu->actionGeometry(menu->actions().first());
            const QRect other = menu->actionGeometry(menu->actions().last());
            const QColor highlight = shot.pixelColor(item.left() + 3, item.top() + 3);
            measured = contrast(highlight, shot.pixelColor(other.left() + 3, other.top() + 3));
            // The darkest or lightest pixel of the item's text against it.
            double best = 1;
            for (int y = item.top(); y <= item.bottom(); ++y)
                for (int x = item.left(); x <= item.right(); ++x)
                    best = std::max(best, contrast(shot.pixelColor(x, y), highlight));
            text = best;
        });
        if (rowMenu) {
            parts::viewWork(win_.get())->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Menu);
        } else {
            QTimer::singleShot(0, parts::btnAbout(win_.get()), &QAbstractButton::click);
        }
        QTRY_COMPARE(watch.opened, 1);
        QVERIFY2(measured >= 3.0, qPrintable(QString::number(measured)));
        QVERIFY2(text >= 4.5, qPrintable(QString::number(text)));
    }
};

int main(int argc, char *argv[])
{
    // No file manager on the session bus: showing a PDF opens its folder
    // through the default handler, which the test catches.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellumark-test-bus");
    // Created after the bus address is set, so that nothing in the application can connect to the
    // user's real session bus first.
    QApplication app(argc, argv);
    TestUiKeyboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ui_keyboard.moc"

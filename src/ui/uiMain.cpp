#include "uiMain.h"

#include "common/common_main.h"
#include "common/file_paths.h"
#include "common/log.h"
#include "common/os_calls.h"
#include "common/settings.h"
#include "widget_size.h"
#include "dialogs.h"
#include "books/reveal.h"
#include "menusystem.h"
#include "new_version_relay.h"
#include "newversion.h"
#include "tooltip.h"
#include "uiConvert.h"
#include "books/book_files.h"
#include "enter_click.h"
#include "link_focus.h"
#include "stack_main.h"
#include "uistyle.h"

#include "ui_uiMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QSet>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

namespace {

QSize first_screen_size()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return QSize(1000, 700);
    return screens.first()->size();
}

}  // namespace

QSize main_window_size(const QSize &screen)
{
    const int width = 1000;
    const int height = 700;
    if (width >= screen.width() || height >= screen.height())
        return screen;
    return QSize(width, height);
}

QString about_html()
{
    return QStringLiteral(
               "<table width=\"100%\" height=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">"
               "<tr><td width=\"100%\" colspan=\"2\" align=\"center\">%1</td></tr>"
               "<tr><td width=\"100%\" align=\"right\">%2: </td>"
               "<td width=\"100%\" align=\"left\"><a href=\"mailto:%3\">%3</a></td></tr>"
               "<tr><td width=\"100%\" align=\"right\">%4: </td>"
               "<td width=\"100%\" align=\"left\"><a href=\"%5\">%5</a></td></tr>"
               "</table>")
        .arg(apps->title.toHtmlEscaped(), tr("Author").toHtmlEscaped(), apps->author.toHtmlEscaped(),
             tr("Help").toHtmlEscaped(),
             apps->productUrl.toHtmlEscaped());
}

QString log_archive_name(const QDate &date)
{
    return apps->name + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".zip");
}

QString log_archive_path(const QString &chosen)
{
    if (chosen.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".zip");
}

UIMain::UIMain(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui_uiMain>())
{
    ui->setupUi(this);
    setMinimumSize(910, 325);

    // A configured folder that cannot be used now (a disk not plugged in)
    // stays configured: this run of the program writes into the default
    // folder, and a later start finds the configured one again.
    const QString configured = conf_text(QStringLiteral("outputpath"));
    use_output_folder_for_run(QString());
    if (set_default_outpath(configured, apps->outputpath)) {
        use_output_folder_for_run(apps->outputpath);
        LOG_WARN(QStringLiteral("The output folder ") + QDir::toNativeSeparators(configured) +
                 QStringLiteral(" cannot be written in (it is missing or read-only); books are converted into ") +
                 QDir::toNativeSeparators(apps->outputpath) +
                 QStringLiteral(" while the program runs, and the setting is kept"));
    }

    resize(main_window_size(first_screen_size()));

    setWindowTitle(apps->title);
    setWindowIcon(QIcon(apps->icon));

    pre_add_path = HOMEPATH;
    pre_output_path = HOMEPATH;
    set_output_path();

    // Measured with the font the button has before its own sheet sets 15pt.
    ui->btnConv->setMinimumSize(mcs_button(ui->btnConv).width() + 30, 35);
    ui->btnBrowse->setMinimumSize(70, 25);
    ui->btnOpen->setMinimumSize(70, 25);
    // The platform's key for opening files (Ctrl+O, Cmd+O) adds books;
    // Ctrl+Return (Cmd+Return on macOS: Qt's Ctrl is the Command key there)
    // presses Start. On macOS with "Keyboard navigation" off, as it is at
    // first, Tab reaches only the path field and the list, not the buttons.
    ui->btnAdd->setShortcut(QKeySequence::Open);
    ui->btnConv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(ui->btnAdd), static_cast<QAbstractButton *>(ui->btnBrowse),
                                    static_cast<QAbstractButton *>(ui->btnOpen), static_cast<QAbstractButton *>(ui->btnAbout),
                                    static_cast<QAbstractButton *>(ui->btnConv)})
        click_on_enter(button);

    conv_button_style(true);
    open_button_style(true);

    ui->stackMain->setCurrentWidget(ui->pageHome);

    uiConvert = new UIConvert(this, ui->viewWork, ui->stackMain, ui->pageHome, ui->pageView);
    connect(uiConvert, &UIConvert::signalRunStarted, this, [this] { run_controls(false); });
    connect(uiConvert, &UIConvert::signalRunEnded, this, [this] { run_controls(true); });
    connect(uiConvert, &UIConvert::signalAddingChanged, this, [this](bool adding) {
        // Start is off while a batch is read, and during a run anyway.
        if (!uiConvert->converting())
            conv_button_style(!adding);
    });
    connect(uiConvert, &UIConvert::signalRunStatus, ui->labRunStatus, &QLabel::setText);
    connect(uiConvert, &UIConvert::signalListEmptied, this, [this] { ui->btnAdd->setFocus(Qt::OtherFocusReason); });
    // Queued: the drop ends before the loading dialog runs, so the program
    // the books were dragged from is not held up while they are read.
    connect(ui->stackMain, &StackMain::signalDrop, uiConvert, &UIConvert::addFiles, Qt::QueuedConnection);
    connect(ui->btnConv, &QAbstractButton::clicked, this, &UIMain::slotBtnConv);
    connect(ui->btnOpen, &QAbstractButton::clicked, this, &UIMain::slotBtnOpen);
    connect(ui->btnBrowse, &QAbstractButton::clicked, this, &UIMain::slotBtnBrowse);
    connect(ui->btnAbout, &QAbstractButton::clicked, this, &UIMain::slotBtnAbout);
    connect(ui->btnAdd, &QAbstractButton::clicked, this, &UIMain::slotBtnAdd);

    // Tab into the field selects its text (to copy it) and shows its end;
    // leaving it, the field shows the path's beginning again.
    // The field is the connection's context: the window's own end (its
    // form already gone) moves the focus too.
    QLineEdit *path = ui->txtPath;
    connect(qApp, &QApplication::focusChanged, path, [path](QWidget *old, QWidget *) {
        if (old == path)
            path->setCursorPosition(0);
    });

    ui->txtPath->setStyleSheet(QString::fromLatin1(uistyle::lineEdit_path));
    ui->labNewVersion->setStyleSheet(QString::fromLatin1(uistyle::label));
    ui->labRunStatus->setStyleSheet(QString::fromLatin1(uistyle::label));

    start_new_version_check();
}

UIMain::~UIMain() = default;

void UIMain::slotBtnAdd()
{
    LOG_DEBUG(QStringLiteral("Add epub files."));
    const QStringList paths = dialogs::getOpenFileNames(this, ::tr("Add epub Books"), pre_add_path,
                                                          ::tr(apps->filter_add));
    if (paths.isEmpty())
        return;
    pre_add_path = QFileInfo(paths.first()).absolutePath();
    uiConvert->addFiles(paths);
}

void UIMain::slotBtnOpen()
{
    show_output_folder(folder_unshown_box(this));
}

void UIMain::open_files(const QStringList &args)
{
    QStringList paths;
    QSet<QString> keys;
    for (const QString &arg : args) {
        const QString path = accepted_file(arg);
        if (path.isEmpty())
            continue;
        const QString key = listed_path_key(path, file_names_fold_case());
        if (!keys.contains(key)) {
            keys.insert(key);
            paths.append(path);
        }
    }
    if (paths.isEmpty())
        return;
    // Through the event loop, like a drop: the window is on screen before
    // the loading dialog runs.
    UIConvert *controller = uiConvert;
    QMetaObject::invokeMethod(
        controller, [controller, paths] { controller->addFiles(paths); }, Qt::QueuedConnection);
}

void UIMain::bring_to_front()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // A dialog of the window stays on top of it and takes the keys.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void UIMain::slotBtnBrowse()
{
    const QString dir = get_directory(this, pre_output_path);
    if (dir.isEmpty())
        return;
    const QString path = localPath(dir);
    conf->set(QStringLiteral("outputpath"), path);
    use_output_folder_for_run(QString());
    pre_output_path = path;
    set_output_path();
}

void UIMain::slotBtnAbout()
{
    MenuSystem menu(ui->btnAbout, this);
    menu.addAction(::tr("Save the log files"), this, &UIMain::slotActExplortlog);
    menu.addAction(::tr("About"), this, &UIMain::slotActAbout);
    menu.exec();
}

void UIMain::slotActExplortlog()
{
    const QString proposed = QDir(HOMEPATH).filePath(log_archive_name(QDate::currentDate()));
    const QString path = dialogs::getSaveFileName(this, ::tr("Save the log files"), proposed, ::tr("Zip (*.zip)"));
    if (path.isEmpty())
        return;
    export_log(apps->confpath, log_archive_path(path));
}

void UIMain::slotActAbout()
{
    QMessageBox::about(this, ::tr("About"), about_html());
}

void UIMain::slotNewVersion(const QString &version, const QString &url)
{
    const QString text = new_version_text(version, url);
    ui->labNewVersion->setText(text);
    // A link is in the Tab order after Start; without one the label takes
    // no keyboard.
    if (text.contains(QLatin1String("<a ")))
        links_by_keyboard(ui->labNewVersion);
}

void UIMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A book in hand is cancelled; this waits at most half a second.
    uiConvert->clean_threads();
    if (logger)
        logger->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Adding threads and the update check are abandoned where they stand; no
    // static destructor (nor, on Windows, a library's detach code) runs
    // under them.
    end_process_now(0);
}

void UIMain::start_new_version_check()
{
    connect(this, &UIMain::signalNewVersion, this, &UIMain::slotNewVersion);
    // Without a product id the feed can name nothing for this program, so
    // nobody is asked.
    if (apps->productId.isEmpty())
        return;
    newVersionRelay = std::make_shared<NewVersionRelay>();
    connect(newVersionRelay.get(), &NewVersionRelay::signalNewVersion, this, &UIMain::signalNewVersion,
            Qt::QueuedConnection);
    QThread *thread = QThread::create(&UIMain::th_new_version, newVersionRelay, apps->link_new_version,
                                      apps->productId, apps->version);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void UIMain::th_new_version(const std::shared_ptr<NewVersionRelay> &relay, const QString &feed_url,
                            const QString &product_id, const QString &version)
{
    const NewVersion newest = fetch_new_version(feed_url, product_id, version);
    if (newest.found)
        emit relay->signalNewVersion(newest.version, newest.url);
}

void UIMain::conv_button_style(bool enable)
{
    uistyle::set_start_button(ui->btnConv, enable);
}

void UIMain::open_button_style(bool enable)
{
    uistyle::set_open_buttons(ui->btnOpen, ui->btnBrowse, enable);
}

void UIMain::run_controls(bool enable)
{
    // Start, Add, "..." and Open turn off during a run; one of them with the
    // keyboard hands it to the list, whose rows tell how the run goes (Qt
    // would pass it on to the output path field).
    if (!enable && (ui->btnConv->hasFocus() || ui->btnAdd->hasFocus() || ui->btnBrowse->hasFocus() || ui->btnOpen->hasFocus()))
        ui->viewWork->setFocus(Qt::OtherFocusReason);
    conv_button_style(enable);
    open_button_style(enable);
    // No book joins the list during a run.
    ui->btnAdd->setEnabled(enable);
    ui->stackMain->setAcceptDrops(enable);
}

void UIMain::slotBtnConv()
{
    uiConvert->convert();
}

void UIMain::set_output_path()
{
    const QString path = output_folder();
    const QString configured = conf_text(QStringLiteral("outputpath"));
    // The field shows the beginning of a long path; the tip shows all of it.
    // A folder used in place of the configured one says so after it.
    QString note;
    if (!output_folder_for_run().isEmpty() && configured != path)
        note = ::tr("%1 is not there: books go here until the program ends")
                   .arg(QDir::toNativeSeparators(configured));
    ui->txtPath->setText(note.isEmpty() ? path : path + QStringLiteral("  (") + note + QLatin1Char(')'));
    ui->txtPath->setCursorPosition(0);
    ui->txtPath->setToolTip(plain_tooltip(note.isEmpty() ? path : path + QLatin1Char('\n') + note));
}

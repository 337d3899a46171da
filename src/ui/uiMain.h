// The main window.
#pragma once

#include "common/product.h"

#include <QDate>
#include <QMainWindow>
#include <QSize>
#include <QString>

#include <memory>

class NewVersionRelay;
class QCloseEvent;
class UIConvert;
class Ui_uiMain;

// Size the window opens at on a first screen of `screen` pixels: 1000 x 700,
// unless that does not fit inside the screen (a screen exactly 1000 wide or
// 700 high counts as too small), then the screen's whole size. The window's
// minimum size still bounds the result.
QSize main_window_size(const QSize &screen);

// Rich text of the About box: one table with the title, the author's address
// and the help page.
QString about_html();

// Name proposed for the log archive on `date`: "Vellumark" and the date as
// eight digits, with ".zip", e.g. Vellumark20240315.zip.
QString log_archive_name(const QDate &date);

// Path the log archive is written to for the name chosen in the save dialog:
// ".zip" is added to a name that does not end in it (in any case).
QString log_archive_path(const QString &chosen);

// The window's controls are its form's (uiMain.ui), which only the window
// touches; the book list's controller is given the list's widgets and
// tells the window by signals what a run or a batch changes.
class UIMain : public QMainWindow {
    Q_OBJECT
public:
    explicit UIMain(QWidget *parent = nullptr);
    ~UIMain() override;

    // Enabled or disabled look of the Start button; enables or disables it.
    void conv_button_style(bool enable);
    // Enabled or disabled look of the Open and Browse buttons; enables or
    // disables them.
    void open_button_style(bool enable);
    // Shows the configured output folder in the path field, from its start.
    void set_output_path();
    // Books given to the program when it starts ("Open with" in a file
    // manager): the existing EPUB files among `args` are added as one batch
    // once the event loop runs, as a drop would add them; every other
    // argument is ignored. Relative paths count from the current folder.
    void open_files(const QStringList &args);
    // Shows the window again when it is minimised, raises it and makes it
    // the active window (its open dialog, when one is up): another start
    // of the program asked for it.
    void bring_to_front();

    QString pre_add_path;     // folder in which the Add dialog opens
    QString pre_output_path;  // folder in which the Browse dialog opens
    UIConvert *uiConvert = nullptr;

    // Body of the update check's thread: asks `feed_url` for the newest
    // version of `product_id` and, when it is newer than `version`, reports
    // it through `relay`. It touches nothing of the window, which may be gone
    // before the check ends.
    static void th_new_version(const std::shared_ptr<NewVersionRelay> &relay, const QString &feed_url,
                               const QString &product_id, const QString &version);

signals:
    // Newest version in the update feed and its address.
    void signalNewVersion(const QString &version, const QString &url);

public slots:
    // Add: books chosen in a file dialog go to the list like a drop.
    void slotBtnAdd();
    // Start: a conversion run over the listed books.
    void slotBtnConv();
    void slotBtnBrowse();
    // Open: the output folder in the file manager.
    void slotBtnOpen();
    void slotBtnAbout();
    void slotActExplortlog();
    void slotActAbout();
    // Shows "New version: " and a link to the newer version.
    void slotNewVersion(const QString &version, const QString &url);

protected:
    // Stops a running conversion, then ends the program at once with
    // status 0.
    void closeEvent(QCloseEvent *event) override;

private:
    // Start, Add, "..." and Open, and drops on the window: off while a run
    // goes (`enable` false), on again when it has ended.
    void run_controls(bool enable);
    // Starts the update check on a thread of its own that nobody waits for.
    void start_new_version_check();

    std::unique_ptr<Ui_uiMain> ui;  // the layout
    std::shared_ptr<NewVersionRelay> newVersionRelay;
};

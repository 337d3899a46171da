// The main window.
#pragma once

#include "common/product.h"

#include "ui_uiMain.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

class UIConvert;

// Size the window opens at on a first screen of `screen` pixels: 1000 x 700,
// unless that does not fit inside the screen (a screen exactly 1000 wide or
// 700 high counts as too small), then the screen's whole size. The window's
// minimum size still bounds the result.
QSize main_window_size(const QSize &screen);

class UIMain : public QMainWindow, public Ui_uiMain {
    Q_OBJECT
public:
    explicit UIMain(QWidget *parent = nullptr);

    // Enabled or disabled look of the Start button; enables or disables it.
    void conv_button_style(bool enable);
    // Enabled or disabled look of the Open and Browse buttons; enables or
    // disables them.
    void open_button_style(bool enable);
    // Shows the configured output folder in the path field, from its start.
    void set_output_path();

    QString pre_add_path;     // folder in which the Add dialog opens
    QString pre_output_path;  // folder in which the Browse dialog opens
    UIConvert *uiConvert = nullptr;

public slots:
    // Start: a conversion run over the listed books.
    void slotBtnConv();

signals:
    // Newest version in the update feed and its address.
    void signalNewVersion(const QString &version, const QString &url);
};

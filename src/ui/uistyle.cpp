#include "uistyle.h"

#include <QString>
#include <QWidget>

namespace uistyle {

namespace {

// The buttons' border is always 2 px wide, so that the focus frame does not
// change their size: transparent over the blue, #1A1A1A (4.6:1 against the
// blue, 15:1 against the bar) with the keyboard on the button.
const char *const STYLE_CONV_ENABLED =
    "QToolButton{border:2px solid transparent;color:#FFFFFF;background-color:#4283DE;font:15pt;}"
    "QToolButton:hover{background-color:#5891E1;}"
    "QToolButton:pressed{background-color:#3478D8;}"
    "QToolButton:focus{border-color:#1A1A1A;}";
const char *const STYLE_CONV_DISABLED =
    "QToolButton{border:2px solid transparent;color:#FFFFFF;background-color:#7daef2;font:15pt;}";

const char *const STYLE_OPEN_ENABLED =
    "QPushButton{border:2px solid transparent;color:#FFFFFF;background:#4283DE;}"
    "QPushButton:hover{background-color:#5891E1;}"
    "QPushButton:pressed{background:#3478D8;}"
    "QPushButton:focus{border-color:#1A1A1A;}";
const char *const STYLE_OPEN_DISABLED =
    "QPushButton{border:2px solid transparent;color:#FFFFFF;background-color:#7daef2;}";

}  // namespace

// The highlighted item: 5.2:1 against the menu's white, white text on it.
const char *const menu =
    "QMenu{background-color:#FFFFFF;border:1px solid #D2D4D6;color:#333333;}"
    "QMenu::item{padding:2px 25px 2px 20px;height:25px;}"
    "QMenu::item:selected{background:#2A6BC8;color:#FFFFFF;}";

// With the keyboard in it, the field's frame is 2 px of #1A1A1A; the
// padding keeps the text where it was.
const char *const lineEdit_path =
    "QLineEdit{border:1px solid #AAAAAA;padding:1px;background:#EEEEEE;color:#333333;}"
    "QLineEdit:focus{border:2px solid #1A1A1A;padding:0;}";

// A label that has the keyboard (the new-version link) is framed; the
// border is always there, so that the frame does not move the text.
const char *const label = "QLabel{color:#333333;border:2px solid transparent;}QLabel:focus{border-color:#1A1A1A;}";

const char *const widget = "%1{background:#FFFFFF;border:0;}";

const char *const progress =
    "QProgressBar{border:1px solid #5183d5;border-radius:3px;background:#FFFFFF;}"
    "QProgressBar::chunk{background-color:#5183d5;}";

const char *const list =
    "QListView{background-color:#FFFFFF;border:0;outline:0;}"
    "QListView::item{border-bottom:1px solid #EEEEEE;}"
    "QListView::item:selected:active,QListView::item:selected:!active{background-color:#d2e6fd;}"
    "QListView::item:focus{border:2px solid #1A1A1A;}";

const char *const row_menu =
    "QMenu{background-color:#FFFFFF;margin:2px;color:#333333;}"
    "QMenu::item{padding:2px 25px 2px 20px;height:25px;width:200px;}"
    "QMenu::item:selected{background:#2A6BC8;color:#FFFFFF;}";

void set_start_button(QWidget *start, bool enable)
{
    start->setStyleSheet(QString::fromLatin1(enable ? STYLE_CONV_ENABLED : STYLE_CONV_DISABLED));
    start->setEnabled(enable);
}

void set_open_buttons(QWidget *open, QWidget *browse, bool enable)
{
    const QString sheet = QString::fromLatin1(enable ? STYLE_OPEN_ENABLED : STYLE_OPEN_DISABLED);
    open->setStyleSheet(sheet);
    open->setEnabled(enable);
    browse->setStyleSheet(sheet);
    browse->setEnabled(enable);
}

}  // namespace uistyle

const char *const STYLE_SCROLLBAR =
    "QScrollBar{background:#FFFFFF;width:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QScrollBar::handle{background:#D3D3D3;border:2px solid transparent;border-radius:3px;min-height:50px;}"
    "QScrollBar::handle:hover{background:#808080;}"
    "QScrollBar::sub-line{background:transparent;}"
    "QScrollBar::add-line{background:transparent;}";

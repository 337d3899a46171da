#include "uistyle.h"

namespace uistyle {

const char *const menu =
    "QMenu{background-color:#FFFFFF;border:1px solid #D2D4D6;color:#333333;}"
    "QMenu::item{padding:2px 25px 2px 20px;height:25px;}"
    "QMenu::item:selected{background:#F0F0F0;}";

const char *const lineEdit_path = "QLineEdit{border:1px solid #AAAAAA;background:#EEEEEE;color:#333333;}";

const char *const label = "QLabel{color:#333333;}";

const char *const widget = "%1{background:#FFFFFF;border:0;}";

const char *const progress =
    "QProgressBar{border:1px solid #5183d5;border-radius:3px;background:#FFFFFF;}"
    "QProgressBar::chunk{background-color:#5183d5;}";

}  // namespace uistyle

const char *const STYLE_SCROLLBAR =
    "QScrollBar{background:#FFFFFF;width:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QScrollBar::handle{background:#D3D3D3;border:2px solid transparent;border-radius:3px;min-height:50px;}"
    "QScrollBar::handle:hover{background:#808080;}"
    "QScrollBar::sub-line{background:transparent;}"
    "QScrollBar::add-line{background:transparent;}";

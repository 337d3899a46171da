#include "uiMain.h"

#include "common/common_ui.h"
#include "uiConvert.h"
#include "uistyle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

namespace {

const char *const STYLE_CONV_ENABLED =
    "QToolButton{border:0;color:#FFFFFF;background-color:#4283DE;font:15pt;}"
    "QToolButton:hover{background-color:#5891E1;}"
    "QToolButton:pressed{background-color:#3478D8;}";
const char *const STYLE_CONV_DISABLED = "QToolButton{border:0;color:#FFFFFF;background-color:#7daef2;font:15pt;}";

const char *const STYLE_OPEN_ENABLED =
    "QPushButton{border:0;color:#FFFFFF;background:#4283DE;}"
    "QPushButton:hover{background-color:#5891E1;}"
    "QPushButton:pressed{background:#3478D8;}";
const char *const STYLE_OPEN_DISABLED = "QPushButton{border:0;color:#FFFFFF;background-color:#7daef2;}";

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

UIMain::UIMain(QWidget *parent)
    : QMainWindow(parent)
{
    setupUi(this);
    setMinimumSize(910, 325);

    resize(main_window_size(first_screen_size()));

    setWindowTitle(apps->title);
    setWindowIcon(QIcon(apps->icon));

    pre_add_path = HOMEPATH;
    pre_output_path = HOMEPATH;
    set_output_path();

    // Measured with the font the button has before its own sheet sets 15pt.
    btnConv->setMinimumSize(mcs_button(btnConv).width() + 30, 35);
    btnBrowse->setMinimumSize(70, 25);
    btnOpen->setMinimumSize(70, 25);

    conv_button_style(true);
    open_button_style(true);

    stackMain->setCurrentWidget(pageHome);

    uiConvert = new UIConvert(this);
    // Queued: the drop ends before the loading dialog runs, so the program
    // the books were dragged from is not held up while they are read.
    connect(stackMain, &StackMain::signalDrop, uiConvert, &UIConvert::addFiles, Qt::QueuedConnection);
    connect(btnConv, &QAbstractButton::clicked, this, &UIMain::slotBtnConv);

    txtPath->setStyleSheet(QString::fromLatin1(uistyle::lineEdit_path));
    labNewVersion->setStyleSheet(QString::fromLatin1(uistyle::label));
}

void UIMain::conv_button_style(bool enable)
{
    btnConv->setStyleSheet(QString::fromLatin1(enable ? STYLE_CONV_ENABLED : STYLE_CONV_DISABLED));
    btnConv->setEnabled(enable);
}

void UIMain::open_button_style(bool enable)
{
    const QString sheet = QString::fromLatin1(enable ? STYLE_OPEN_ENABLED : STYLE_OPEN_DISABLED);
    btnOpen->setStyleSheet(sheet);
    btnOpen->setEnabled(enable);
    btnBrowse->setStyleSheet(sheet);
    btnBrowse->setEnabled(enable);
}

void UIMain::slotBtnConv()
{
    uiConvert->convert();
}

void UIMain::set_output_path()
{
    txtPath->setText(conf_text(QStringLiteral("outputpath")));
    txtPath->setCursorPosition(0);
}

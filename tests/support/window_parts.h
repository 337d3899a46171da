// The main window's controls as a test reaches them: by their object names
// in the window's layout (uiMain.ui), the names that the layout gives them
// for style sheets and for assistive technology. The window keeps its form
// to itself.
#pragma once

#include "button_pop_menu.h"
#include "stack_main.h"
#include "view_work.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

// The child of `window` named `name`, of class T; a test that names a part
// the window does not have ends at once, saying which.
template <typename T>
T *window_part(const QWidget *window, const char *name)
{
    T *part = window->findChild<T *>(QString::fromLatin1(name));
    if (!part) {
        std::fprintf(stderr, "The window has no %s of the class asked for\n", name);
        std::abort();
    }
    return part;
}

namespace parts {

inline QToolButton *btnAdd(const QWidget *w) { return window_part<QToolButton>(w, "btnAdd"); }
inline QToolButton *btnAbout(const QWidget *w) { return window_part<QToolButton>(w, "btnAbout"); }
inline ButtonPopMenu *btnConv(const QWidget *w) { return window_part<ButtonPopMenu>(w, "btnConv"); }
inline QPushButton *btnBrowse(const QWidget *w) { return window_part<QPushButton>(w, "btnBrowse"); }
inline QPushButton *btnOpen(const QWidget *w) { return window_part<QPushButton>(w, "btnOpen"); }
inline QLineEdit *txtPath(const QWidget *w) { return window_part<QLineEdit>(w, "txtPath"); }
inline QLabel *labOutput(const QWidget *w) { return window_part<QLabel>(w, "labOutput"); }
inline QLabel *labNewVersion(const QWidget *w) { return window_part<QLabel>(w, "labNewVersion"); }
inline QLabel *labRunStatus(const QWidget *w) { return window_part<QLabel>(w, "labRunStatus"); }
inline QLabel *labCenterText(const QWidget *w) { return window_part<QLabel>(w, "labCenterText"); }
inline StackMain *stackMain(const QWidget *w) { return window_part<StackMain>(w, "stackMain"); }
inline ViewWork *viewWork(const QWidget *w) { return window_part<ViewWork>(w, "viewWork"); }
inline QWidget *pageHome(const QWidget *w) { return window_part<QWidget>(w, "pageHome"); }
inline QWidget *pageView(const QWidget *w) { return window_part<QWidget>(w, "pageView"); }
inline QWidget *widTop(const QWidget *w) { return window_part<QWidget>(w, "widTop"); }
inline QWidget *widBottom(const QWidget *w) { return window_part<QWidget>(w, "widBottom"); }
inline QWidget *centralwidget(const QWidget *w) { return window_part<QWidget>(w, "centralwidget"); }

}  // namespace parts

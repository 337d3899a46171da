// The window's style sheets: those that several windows set on one widget
// each, the book list's and its row menu's, and the looks of the main
// window's buttons.
#pragma once

class QWidget;

namespace uistyle {

// The About menu.
extern const char *const menu;
// The output folder field.
extern const char *const lineEdit_path;
// Plain labels: the new-version label, the loading dialog's file name; a
// frame when it has the keyboard.
extern const char *const label;
// A white, borderless widget; "%1" is the selector, filled in by the user:
// QString::fromLatin1(uistyle::widget).arg("#uiLoading").
extern const char *const widget;
// The loading dialog's progress bar.
extern const char *const progress;
// The book list: white, a line below each row, the selected row light blue
// whether the window is active or not, a dark frame on the current row while
// the list has the keyboard.
extern const char *const list;
// The book list's row menu.
extern const char *const row_menu;


// Enabled or disabled look of the Start button; enables or disables it.
void set_start_button(QWidget *start, bool enable);
// Enabled or disabled look of the Open and Browse buttons; enables or
// disables them.
void set_open_buttons(QWidget *open, QWidget *browse, bool enable);

}  // namespace uistyle

// The book list's vertical scroll bar.
extern const char *const STYLE_SCROLLBAR;

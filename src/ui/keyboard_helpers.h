// Keyboard behaviour that Qt's own widgets lack, added to a widget of the
// main window's layout by an event filter.
#pragma once

class QAbstractButton;
class QLabel;

// Enter and Return press `button` as Space does: Qt presses a push button on
// Enter only inside a dialog, and a tool button never.
void click_on_enter(QAbstractButton *button);

// The links of `label` are in the Tab order and Enter follows them. Tab
// into the label lands on its first link (Shift+Tab on its last), not on
// the label before it, which would show no mark.
void links_by_keyboard(QLabel *label);

// A label's links reached by the keyboard.
#pragma once

class QLabel;

// The links of `label` are in the Tab order and Enter follows them. Tab
// into the label lands on its first link (Shift+Tab on its last), not on
// the label before it, which would show no mark.
void links_by_keyboard(QLabel *label);

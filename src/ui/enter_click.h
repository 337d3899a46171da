// Enter and Return on a button of the window.
#pragma once

class QAbstractButton;

// Enter and Return press `button` as Space does: Qt presses a push button on
// Enter only inside a dialog, and a tool button never.
void click_on_enter(QAbstractButton *button);

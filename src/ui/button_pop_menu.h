#pragma once

#include <QToolButton>

// Tool button of the bottom bar (the Start button); adds nothing to
// QToolButton.
class ButtonPopMenu : public QToolButton {
    Q_OBJECT
public:
    explicit ButtonPopMenu(QWidget *parent = nullptr);
};

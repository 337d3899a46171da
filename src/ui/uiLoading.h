// Modal dialog that shows the progress of a batch of books being read.
#pragma once

#include "common/product.h"

// uic's translate option calls the function with (text, disambiguation);
// the layout's texts go to tr_ui with the layout's name as context.
#define tr_ui(text, disambiguation) ::tr_ui("uiLoading", text, disambiguation)
#include "ui_uiLoading.h"
#undef tr_ui

#include <QDialog>

class UILoading : public QDialog, public Ui_uiLoading {
    Q_OBJECT
public:
    explicit UILoading(QWidget *parent = nullptr);

    // Shows `path` (elided to the label's width) and `progress` percent;
    // at 100 or more the bar goes back to 0 and the dialog closes.
    void setBarValue(const QString &path, double progress);

protected:
    // Escape does not dismiss the dialog.
    void keyPressEvent(QKeyEvent *event) override;
};

// Modal dialog that shows the progress of a batch of books being read.
// Closing it (its title bar's button, Escape) stops the batch.
#pragma once

#include "common/product.h"

#include "ui_uiLoading.h"

#include <QDialog>

class UILoading : public QDialog, public Ui_uiLoading {
    Q_OBJECT
public:
    explicit UILoading(QWidget *parent = nullptr);

    // Shows `path` (elided to the label's width) and `progress` percent;
    // at 100 or more the bar goes back to 0 and the dialog closes.
    void setBarValue(const QString &path, double progress);
};

/*
 * Dresses the progress dialog once on construction; every later setBarValue call then refreshes
 * the path and bar together.
 */
#include "uiLoading.h"

#include "uistyle.h"

#include <QFontMetrics>

UILoading::UILoading(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(600, 95);
    setStyleSheet(QString::fromLatin1(uistyle::widget).arg(QStringLiteral("#uiLoading")));
    labFilePath->setStyleSheet(QString::fromLatin1(uistyle::label));
    probarLoading->setStyleSheet(QString::fromLatin1(uistyle::progress));
}

void UILoading::setBarValue(const QString &path, double progress)
{
    const QFontMetrics fm(labFilePath->font());
    labFilePath->setText(fm.elidedText(path, Qt::ElideRight, labFilePath->width()));
    // The cast drops the fraction, so 99.9 shows as 99 and the dialog stays open until 100 is
    // reached.
    probarLoading->setValue(int(progress));
    if (progress >= 100) {
        probarLoading->setValue(0);
        close();
    }
}


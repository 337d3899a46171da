// The size of a button or label that fits its text in its font, measured
// when the text changes with the language.
#pragma once

#include <QSize>

class QWidget;

// Size that fits the widget's current text in its current font: the text's
// horizontal advance plus 50, the font's height plus 15. The text is the
// widget's "text" property (buttons, labels); no text measures as empty.
QSize mcs_button(const QWidget *widget);

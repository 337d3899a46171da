// A translator that marks every text looked up in the "@default" context, so
// a test sees which texts went through the translation functions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTranslator>

class MarkTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        if (QByteArray(context) == "@default")
            return QStringLiteral("<%1>").arg(QString::fromUtf8(sourceText));
        return QString();
    }
    bool isEmpty() const override { return false; }
};

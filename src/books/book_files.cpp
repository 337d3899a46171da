#include "book_files.h"

#include "common/product.h"

#include <QDir>
#include <QFileInfo>

QString accepted_file(const QString &local)
{
    if (local.isEmpty())
        return QString();
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(local).absoluteFilePath()));
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    // The extension is the name from its last dot on; a name whose dots
    // all stand at its beginning has none.
    const QString name = info.fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    bool has_ext = false;
    for (int i = 0; i < dot && !has_ext; ++i)
        has_ext = name.at(i) != QLatin1Char('.');
    if (dot < 0 || !has_ext)
        return QString();
    if (apps && apps->input_exts.contains(name.mid(dot).toLower()))
        return path;
    return QString();
}

#include "dialogs.h"

#include "common/product.h"

namespace {

QStringList open_file_names(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString existing_directory(QWidget *parent, const QString &caption, const QString &dir, QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString save_file_name(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

}  // namespace

namespace dialogs {

OpenFileNames getOpenFileNames = open_file_names;
ExistingDirectory getExistingDirectory = existing_directory;
SaveFileName getSaveFileName = save_file_name;

}  // namespace dialogs

QString get_directory(QWidget *parent, const QString &dir)
{
    return dialogs::getExistingDirectory(parent, tr("Select Path"), dir,
                                         QFileDialog::DontResolveSymlinks | QFileDialog::ShowDirsOnly);
}

/*
 * Opens the file, folder and save dialogs and the warning box, each through a function pointer in
 * `dialogs` that starts out at the local implementation. get_directory and folder_unshown call
 * through these pointers, so a function put there takes effect from their next call on.
 * folder_unshown_box wraps the warning in a callback that may outlive its parent widget.
 */
#include "dialogs.h"

#include "common/product.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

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
    // `dir` may name a file: the dialog opens in its folder with the name
    // proposed.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // "Zip (*.zip)": a name typed as "logs" is saved as "logs.zip".
    static const QRegularExpression first_ext(QStringLiteral(R"(\*\.(\w+))"));
    // Only the first extension counts; a filter like "All files (*)" has none, and the name then
    // stays as typed.
    const QRegularExpressionMatch ext = first_ext.match(filter);
    if (ext.hasMatch())
        dialog.setDefaultSuffix(ext.captured(1));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

void warning_box(QWidget *parent, const QString &text)
{
    // The title is empty while `apps` is null.
    QMessageBox box(QMessageBox::Warning, apps ? apps->title : QString(), text, QMessageBox::Ok, parent);
    // Folder and file names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

namespace dialogs {

OpenFileNames getOpenFileNames = open_file_names;
ExistingDirectory getExistingDirectory = existing_directory;
SaveFileName getSaveFileName = save_file_name;
Warning warning = warning_box;

}  // namespace dialogs

QString get_directory(QWidget *parent, const QString &dir)
{
    return dialogs::getExistingDirectory(parent, tr("Select Path"), dir,
                                         QFileDialog::DontResolveSymlinks | QFileDialog::ShowDirsOnly);
}

void folder_unshown(QWidget *parent, const QString &folder)
{
    dialogs::warning(parent, tr("No program could show the folder:\n%1").arg(QDir::toNativeSeparators(folder)));
}

std::function<void(const QString &folder)> folder_unshown_box(QWidget *parent)
{
    // QPointer turns null when the widget is destroyed, so a late call shows nothing instead of
    // using a dead parent. A null `parent` silences the callback from the start.
    QPointer<QWidget> guard(parent);
    return [guard](const QString &folder) {
        if (guard)
            folder_unshown(guard, folder);
    };
}

// Qt's file dialogs and message boxes as the window's commands use them. Each
// dialog is called through a replaceable function, so that tests can answer
// it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace dialogs {

using OpenFileNames = QStringList (*)(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter);
using ExistingDirectory = QString (*)(QWidget *parent, const QString &caption, const QString &dir,
                                      QFileDialog::Options options);
using SaveFileName = QString (*)(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
using Warning = void (*)(QWidget *parent, const QString &text);

// QFileDialog::getOpenFileNames and getExistingDirectory, a save dialog that
// gives a name typed without an extension the filter's first one (before it
// asks whether to replace a file), and a warning box with the product's
// title and `text` as plain text; unless a test has put something else here.
extern OpenFileNames getOpenFileNames;
extern ExistingDirectory getExistingDirectory;
extern SaveFileName getSaveFileName;
extern Warning warning;

}  // namespace dialogs

// Asks for a folder, starting in `dir`: Qt's folder dialog with the caption
// "Select Path", showing folders only and not resolving symbolic links.
// Returns the chosen folder, or empty text when the dialog was cancelled.
QString get_directory(QWidget *parent, const QString &dir);

// Tells the user, in a warning box over `parent`, that no program could show
// `folder`.
void folder_unshown(QWidget *parent, const QString &folder);

// folder_unshown over `parent` for as long as `parent` lives, as the reveal
// functions take it.
std::function<void(const QString &folder)> folder_unshown_box(QWidget *parent);

// Qt's file dialogs as the window's commands use them. Each dialog is called
// through a replaceable function, so that tests can answer it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace dialogs {

using OpenFileNames = QStringList (*)(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter);
using ExistingDirectory = QString (*)(QWidget *parent, const QString &caption, const QString &dir,
                                      QFileDialog::Options options);
using SaveFileName = QString (*)(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);

// QFileDialog::getOpenFileNames, getExistingDirectory and getSaveFileName
// unless a test has put something else here.
extern OpenFileNames getOpenFileNames;
extern ExistingDirectory getExistingDirectory;
extern SaveFileName getSaveFileName;

}  // namespace dialogs

// Asks for a folder, starting in `dir`: Qt's folder dialog with the caption
// "Select Path", showing folders only and not resolving symbolic links.
// Returns the chosen folder, or empty text when the dialog was cancelled.
QString get_directory(QWidget *parent, const QString &dir);

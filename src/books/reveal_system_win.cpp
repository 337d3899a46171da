// Showing files on Windows: Explorer selects them (reveal_win.cpp makes the
// shell's calls).
#include "books/reveal_system.h"

#include "books/reveal.h"

#include "books/reveal_win.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <string>
#include <vector>

void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &)
{
    std::vector<std::wstring> native;
    for (const QString &path : paths)
        native.push_back(QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString());
    const QString folder = QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(paths.first())).absolutePath());
    std::string error;
    if (!vellumark_win::shell_reveal(folder.toStdWString(), native, error))
        throw std::runtime_error(error);
}

void show_folder_in_file_manager(const QString &, const std::function<void()> &fallback)
{
    fallback();
}

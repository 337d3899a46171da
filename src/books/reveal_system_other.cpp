// Showing files on a system without a way of its own to select them and
// without a freedesktop file manager: the folder opens.
#include "books/reveal_system.h"

#include "books/reveal.h"

#include <QFileInfo>

// A system without a way of its own to select files: the folder opens.
void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &unshown)
{
    const QString folder = QFileInfo(paths.first()).absolutePath();
    if (!open_folder(folder) && unshown)
        unshown(folder);
}

void show_folder_in_file_manager(const QString &, const std::function<void()> &fallback)
{
    fallback();
}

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

namespace {

bool shell_select(const QString &folder, const QStringList &paths, QString &error)
{
    std::vector<std::wstring> native;
    for (const QString &path : paths)
        native.push_back(path.toStdWString());
    std::string why;
    if (vellumark_win::shell_reveal(folder.toStdWString(), native, why))
        return true;
    error = QString::fromStdString(why);
    return false;
}

}  // namespace

// reveal_in_file_manager calls through this pointer without a null check, so it must always hold a
// function; one that returns false fills `error`, which becomes the exception's text.
bool (*explorer_select)(const QString &folder, const QStringList &paths, QString &error) = shell_select;

// A failure reaches the caller as std::runtime_error; the second callback is not used here.
void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &)
{
    QStringList native;
    // Cleaned first, because shell_reveal takes paths without dot steps: "C:/b/./x.epub" becomes
    // "C:\b\x.epub".
    for (const QString &path : paths)
        native.append(QDir::toNativeSeparators(QDir::cleanPath(path)));
    // The first path alone picks the folder, so `paths` must not be empty.
    const QString folder = QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(paths.first())).absolutePath());
    QString error;
    if (!explorer_select(folder, native, error))
        throw std::runtime_error(error.toStdString());
}

void show_folder_in_file_manager(const QString &, const std::function<void()> &fallback)
{
    fallback();
}

// The system's own way of showing files, behind explorer_files and
// show_folder (reveal.h): reveal_system_win.cpp (Explorer), _mac.cpp (the
// Finder), _freedesktop.cpp (the file manager over D-Bus), _other.cpp (the
// folder opened); the build takes one.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Shows `paths` selected in the file manager; when it cannot, the first
// one's folder opens, and `unshown` hears of a folder that nothing showed.
// May throw: explorer_files logs it.
void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &unshown);

// Shows `folder` in the file manager where the system has a way of its own
// to ask it (freedesktop: ShowFolders); `fallback` runs otherwise, and when
// no file manager answers.
void show_folder_in_file_manager(const QString &folder, const std::function<void()> &fallback);

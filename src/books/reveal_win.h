// Windows Explorer reveal through the shell's item identifier lists. Plain
// C++ and Win32 only, so that it builds without Qt.
#pragma once

#include <string>
#include <vector>

namespace vellumark_win {

// Opens `folder` in Explorer with those of `paths` selected whose file names
// (compared exactly) are items of the folder; with none of them there, the
// folder opens as open_folder opens it. Paths are absolute, with
// backslashes and without "." or ".." steps. Returns false and sets `error`
// when the shell cannot resolve the folder or a call fails.
bool shell_reveal(const std::wstring &folder, const std::vector<std::wstring> &paths, std::string &error);

// Opens `folder` itself in Explorer (the shell's "open" verb). Returns false
// and sets `error` when the shell cannot.
bool open_folder(const std::wstring &folder, std::string &error);

}  // namespace vellumark_win

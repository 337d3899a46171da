// A path in the form that the system's own file calls take (CreateFileW on
// Windows, open() elsewhere). Plain C++, no Qt; file_paths.h makes one of a
// Qt path (native_path).
#pragma once

#include <string>

#if defined(_WIN32)
using NativePath = std::wstring;  // UTF-16, as the wide calls take it
#else
using NativePath = std::string;   // the file system's bytes
#endif

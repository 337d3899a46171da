// The system that the program is built for, as constants for a plain `if`:
// shared code that differs a little from system to system reads them, and
// both of its branches compile everywhere. Code that compiles on one
// system only goes into a file of that system (name_posix.cpp,
// name_win.cpp, name_mac.mm), which the build picks; the build also sets
// these (src/common/CMakeLists.txt), so that the system is chosen in one
// place.
#pragma once

constexpr bool ON_WINDOWS = VM_ON_WINDOWS;
constexpr bool ON_MACOS = VM_ON_MACOS;
constexpr bool ON_LINUX = VM_ON_LINUX;

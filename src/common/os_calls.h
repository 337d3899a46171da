// Calls into the operating system that Qt does not make for us. Plain C++
// (no Qt), so that the Windows side builds with any Windows tool chain.
#pragma once

#include <cstdio>
#include <string>

// Opens the file named by `name` (the bytes of path_bytes: UTF-8 on
// Windows) for appending, creating it when missing; other processes may
// read and append to it meanwhile. Null when it cannot be opened.
std::FILE *open_for_append(const std::string &name);

// Ends the process at once with `code`, running no static destructor and,
// on Windows, no library's detach code (threads left running may hold
// their locks). Flush what must reach a file before.
[[noreturn]] void end_process_now(int code);

// Path of the running program's executable, asked of the system, in the
// bytes that path_bytes gives (UTF-8 on Windows); empty where the system
// does not tell (macOS, other Unix systems): the caller falls back to its
// own means.
std::string program_path();

// Lets whichever process asks next bring its window to the front, as the
// system otherwise refuses a program that the user did not just start: a
// second start calls it before it hands its books to the running window.
// Does nothing outside Windows, where no such rule stands in the way.
void allow_window_to_come_forward();

#if defined(_WIN32)
// Sets the environment variable `name` to `value` (both UTF-8) for this
// process and the processes it starts, as wide text: the narrow calls go
// through the ANSI code page and lose what lies outside it. False, with
// `error` set, on failure.
bool set_environment(const std::string &name, const std::string &value, std::string &error);

// What moving a file without replacing came to.
enum class MoveOutcome { Moved, Taken, SourceGone, Failed };

// Moves the file `from` to `to` (both the bytes of path_bytes: UTF-8) in one
// step of the file system that never replaces what stands at `to`
// (MoveFileExW without MOVEFILE_REPLACE_EXISTING). On Failed and SourceGone,
// `error` holds the system's text.
MoveOutcome move_without_replacing(const std::string &from, const std::string &to, std::string &error);
#endif

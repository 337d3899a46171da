// Calls into the operating system that Qt does not make for us. Plain C++
// (no Qt), so that the Windows side builds with any Windows tool chain:
// os_calls_posix.cpp and os_calls_win.cpp, of which the build takes one.
// Paths are the bytes of path_bytes (UTF-8 on Windows).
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

// Sets the environment variable `name` to `value` (both UTF-8 on Windows,
// the system's bytes elsewhere) for this process and the processes it
// starts. On Windows as wide text: the narrow calls go through the ANSI
// code page and lose what lies outside it. False, with `error` set, on
// failure.
bool set_environment(const std::string &name, const std::string &value, std::string &error);

// The user this process runs as, the way the window's local socket tells
// users apart: the user id on POSIX systems, "DOMAIN\NAME" on Windows.
std::string current_user();

// True where a local socket is a file in a folder of the program's choice
// (POSIX systems); on Windows it is a named pipe, whose name is no file.
bool local_sockets_are_files();

// True when `path` is a folder, not a link, of this user that nobody else
// may enter: a socket in it is reached by this user only, whatever the
// system makes of the socket file's own permissions. (POSIX; false on
// Windows.)
bool is_private_folder(const std::string &path);

// Makes the folder `path` that only this user may enter (mode 0700); one
// that stands there already is left as it is (is_private_folder tells
// whether it serves). 0, or the error number. (POSIX; ENOSYS on Windows.)
int make_private_folder(const std::string &path);

// Opens the file named by `name` for writing from its start, empty (made
// when missing). On POSIX systems an existing file is opened without
// truncating it and emptied only when it holds something: ext4 takes the
// truncation of a file for a rewrite in place and then pushes all its data
// towards the disk when it is closed (30 ms for 70 MB), and the staging
// file that the PDF writer writes into is made empty beforehand. Null, with
// `error` set to the error number, on failure.
std::FILE *open_for_rewrite(const std::string &name, int &error);

// The position in `file` (bytes written so far, buffered ones included),
// as a 64-bit number on every system; -1 on failure.
long long file_position(std::FILE *file);

// Asks the C library's allocator to serve blocks of up to `map_bytes` from
// the heap rather than mapping each one, and to give the top of the heap
// back only beyond `trim_bytes` of it free (glibc's M_MMAP_THRESHOLD and
// M_TRIM_THRESHOLD); nothing where the allocator has no such settings.
void keep_freed_memory(int map_bytes, int trim_bytes);

// What rename_no_replace did.
enum class NoReplaceRename {
    Done,         // moved
    Taken,        // something stands at the new name: nothing was moved
    Failed,       // the system refused; the error number says why
    Unsupported,  // no such rename here (the system, or the file system)
};

// Renames `from` to `to` without ever replacing what stands at `to`, with
// the system's own atomic call: on Linux renameat2 with RENAME_NOREPLACE
// (skipped when `use_renameat2` is false), else a hard link and the old
// name unlinked; on macOS renamex_np with RENAME_EXCL. Unsupported on
// Windows, and where the file system has none of these; `error` is set for
// Failed.
NoReplaceRename rename_no_replace(const std::string &from, const std::string &to, bool use_renameat2, int &error);

// The longest file name, in bytes, that the file system of `folder` takes
// (pathconf's _PC_NAME_MAX); -1 when it does not tell, and always on
// Windows, whose names are limited in UTF-16 units rather than bytes.
long folder_name_max(const std::string &folder);

// What moving a file without replacing came to.
enum class MoveOutcome { Moved, Taken, SourceGone, Failed };

// Moves the file `from` to `to` (both the bytes of path_bytes: UTF-8) in one
// step of the file system that never replaces what stands at `to`
// (MoveFileExW without MOVEFILE_REPLACE_EXISTING). On Failed and SourceGone,
// `error` holds the system's text. (Windows; elsewhere rename_no_replace
// serves, and this fails.)
MoveOutcome move_without_replacing(const std::string &from, const std::string &to, std::string &error);

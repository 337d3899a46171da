// What the tests do the Windows way where Windows differs: the variables a
// program takes its folders from, the programs' file names, line ends, the
// system's texts, and stopping, pausing or killing a running program.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

class QProcess;

// The temporary area (QDir::tempPath, where conversions make their
// folders): TMPDIR on Unix, TMP and TEMP on Windows. For this process and
// the programs it starts afterwards, or for one program's environment.
void set_temp_area(const QString &folder);
void set_temp_area(QProcessEnvironment &env, const QString &folder);
// The temporary area as this process has set it (empty when not).
QString temp_area_setting();

// The user's folders for a program that starts: HOME on Unix; on Windows
// USERPROFILE (the home folder) and APPDATA (the root of the settings), both
// `folder`, so that the settings are in folder/.TallowmereVellumark and the
// default output folder is folder/TallowmereVellumark everywhere.
void set_home(QProcessEnvironment &env, const QString &folder);

// A built program's file: `path` with ".exe" on Windows.
QString program_file(const QString &path);

// A file's path as the product shows it to its reader, where it names a
// file the user gave (the book that a failure or a warning names, a
// folder): with the system's separators, backslashes on Windows. Members
// of a book keep the archive's "/" (failure texts name them as the archive
// does).
QString shown_path(const QString &path);

// A drive that is not there, as "X:" (Windows: the first letter from D:
// with no disk behind it); empty where there are no drives, or when every
// letter is taken.
QString missing_drive();

// Text written in text mode (the log, the programs' output: CR LF on
// Windows) with "\n" line ends.
QString lf_lines(QString text);
QByteArray lf_lines(QByteArray text);

// The system's text (QFileDevice::errorString, a failed open) for a file
// that is not there, and for one that may not be written.
QString no_such_file_text();
QString access_denied_text();

// Starts `child` (not yet started) on the platform "offscreen" with a
// configuration file, through `env` (set on the child here). Qt splits the
// platform argument at every colon, which would cut a Windows path at its
// drive ("C:"): the child starts in the file's folder, and the argument
// names the file alone.
void use_offscreen_config(QProcess &child, QProcessEnvironment env, const QString &config_file);

// Makes `link` a symbolic link to `target` (a folder or a file, which
// need not exist: then a file's link), as QFile::link does on Unix; on
// Windows a real symbolic link, not the shell shortcut that QFile::link
// makes there. False when the system refused: Windows lets only some users
// make them.
bool make_link(const QString &target, const QString &link);
constexpr const char *NO_SYMBOLIC_LINKS = "this user may not make symbolic links here";

// True when this Windows program runs under Wine on Linux, whose file
// system beneath takes names of at most 255 bytes (Windows: 255 UTF-16
// units).
bool under_wine();
constexpr const char *WINE_NAME_BYTES =
    "under Wine the Linux file system beneath takes 255 bytes of a name, not Windows' 255 UTF-16 units";

// Stopping and pausing a running program as the user or the system does:
// on Unix the signals (SIGINT, SIGTERM; SIGSTOP and SIGCONT), on Windows the
// console's Ctrl+Break (the program must have been started in a process
// group of its own: call prepare_console_stop before start) and suspending
// its threads. False when the system refused.
enum class Stop { Interrupt, Terminate };
// Why a test of stopping is skipped: Wine's consoles do not carry a
// Ctrl+Break from a test program to the one it started as Windows does
// (tried: the event is refused, or the program ends as if unhandled).
constexpr const char *NO_CONSOLE_STOP = "Wine does not deliver the console's Ctrl+Break as Windows does";
void prepare_console_stop(QProcess &process);
bool send_stop(QProcess &process, Stop how);
bool pause_program(QProcess &process);
bool resume_program(QProcess &process);

#include "console.h"

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace {

UINT g_previous_output_cp = 0;

void restore_console()
{
    if (g_previous_output_cp != 0)
        SetConsoleOutputCP(g_previous_output_cp);
}

}  // namespace

void use_utf8_console()
{
    // Without a console (output into a file or a pipe) there is nothing to
    // set, and the bytes reach the file as they are: UTF-8.
    const UINT previous = GetConsoleOutputCP();
    if (previous == 0 || previous == CP_UTF8)
        return;
    if (SetConsoleOutputCP(CP_UTF8)) {
        g_previous_output_cp = previous;
        std::atexit(restore_console);
    }
}

int stderr_terminal_columns()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

#else

void use_utf8_console()
{
}

int stderr_terminal_columns()
{
    if (!isatty(STDERR_FILENO))
        return 0;
    struct winsize size = {};
    // A terminal that does not say its size is taken as the classic 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80;
    return size.ws_col;
}

#endif

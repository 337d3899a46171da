// The console on Windows (console.h).
#include "console.h"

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

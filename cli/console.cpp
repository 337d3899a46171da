#include "console.h"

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

#else

void use_utf8_console()
{
}

#endif

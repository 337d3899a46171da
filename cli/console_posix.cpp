// The terminal on POSIX systems (console.h).
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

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

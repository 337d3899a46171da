// Interrupting the command-line converter: SIGINT and SIGTERM (on Windows:
// Ctrl+C, Ctrl+Break and closing the console window) ask the running
// conversion to stop, so that it removes its temporary folder and partial
// output before the program exits.
#pragma once

#include <atomic>

// Installs the handlers (once) and returns the flag that they set. A second
// signal of the same kind ends the program at once.
const std::atomic_bool *install_stop_signals();
